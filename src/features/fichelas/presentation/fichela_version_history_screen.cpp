/*
 * Shows the saved versions of one fichela as read-only cards and keeps them in step with two
 * watched providers. The constructor builds the page, invalidates the fichela's provider and then
 * subscribes: the fichela feeds only the subtitle, while the version list goes to showVersions.
 * That method picks the loading view, a message or the list, works out what each version shows
 * against the next element, and passes the results to cards keyed by version id. A card rebuilds
 * its lines only when its version or its shown values differ from the last ones it was given.
 */
#include "features/fichelas/presentation/fichela_version_history_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/domain/fichela_diff.h"
#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "platform/cells/widget_binding.h"
#include "shared/core/date_text.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/keyed_rows.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/state_stack.h"

namespace fichelas {

using theme::AppTypography;

FichelaVersionCard::FichelaVersionCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FichelaVersionCard"));
  QVBoxLayout* column = surfaceColumn(this, QMargins(20, 14, 20, 16), 8);
  auto* header = new QHBoxLayout;
  number_ = styledLabel({}, AppTypography::monoFont(std::nullopt, 15, 600), QStringLiteral("versionNumber"));
  time_ = styledLabel({}, AppTypography::textTheme().bodySmall, QStringLiteral("versionTime"));
  header->addWidget(number_);
  header->addStretch(1);
  header->addWidget(time_);
  column->addLayout(header);
  column->addWidget(divider());
  // Holds only the value or message lines, apart from the header row, so setVersion can empty it
  // completely without touching the number, the time or the divider.
  lines_ = new QVBoxLayout;
  lines_->setSpacing(4);
  column->addLayout(lines_);
}

void FichelaVersionCard::setVersion(const FichelaVersion& version, const ValoresMap& shown) {
  // Each delivery of the version list calls this for every listed card, so an unchanged card
  // returns here and keeps its labels. `version_` starts without a value and therefore equals no
  // version, which means the first call always fills the card.
  if (version_ == version && shown_ == shown) return;
  version_ = version;
  shown_ = shown;
  // An unreadable version keeps its number when it has one: number 3 still gives "v3", and only an
  // unreadable version with a number below 1 gives "v?".
  number_->setText(version.unreadable && version.numeroVersao < 1 ? QStringLiteral("v?")
                                            : QStringLiteral("v%1").arg(version.numeroVersao));
  // Without a save time the label is hidden as well as emptied; time() relies on that hidden
  // state.
  time_->setVisible(version.criadoEm.has_value());
  time_->setText(version.criadoEm ? core::formatLocalDateTime(*version.criadoEm) : QString());
  // takeAt only detaches the layout item. The label would stay a child and go on being painted, so
  // label and item are both deleted; the loop ends when takeAt returns null on the empty layout.
  while (QLayoutItem* item = lines_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (version.unreadable) {
    lines_->addWidget(styledLabel(QStringLiteral("Não foi possível ler esta versão."),
                                  AppTypography::textTheme().bodyMedium, QStringLiteral("versionLine")));
    return;
  }
  if (shown.isEmpty()) {
    lines_->addWidget(styledLabel(QStringLiteral("Versão inicial"), AppTypography::textTheme().bodyMedium,
                                  QStringLiteral("versionLine")));
    return;
  }
  // One line per value in the map's own order: the name lote with the value 42 reads "{{lote}}:
  // 42".
  for (const auto& [name, value] : shown) {
    QLabel* line = styledLabel(QStringLiteral("{{") + name + QStringLiteral("}}: ") + value,
                               AppTypography::monoFont(std::nullopt, 12), QStringLiteral("versionLine"));
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines_->addWidget(line);
  }
}

QString FichelaVersionCard::header() const { return number_->text(); }
// isHidden looks at the label's own flag, not at whether the window is on screen, so the time is
// reported correctly for a card that has not been shown yet.
QString FichelaVersionCard::time() const { return time_->isHidden() ? QString() : time_->text(); }

QStringList FichelaVersionCard::lines() const {
  QStringList out;
  for (int i = 0; i < lines_->count(); ++i) {
    if (auto* label = qobject_cast<QLabel*>(lines_->itemAt(i)->widget())) out << label->text();
  }
  return out;
}

FichelaVersionHistoryScreen::FichelaVersionHistoryScreen(const core::AppContext& context, QString fichelaId,
                                                         QWidget* parent)
    : QWidget(parent), fichelaId_(std::move(fichelaId)), context_(context) {
  setObjectName(QStringLiteral("FichelaVersionHistoryScreen"));
  auto* back = new QPushButton(QStringLiteral("Voltar às fichelas"));
  back->setObjectName(QStringLiteral("backButton"));
  theme::AppTheme::setButtonVariant(back, theme::AppTheme::ButtonVariant::Text);
  back->setCursor(Qt::PointingHandCursor);
  connect(back, &QPushButton::clicked, this, [this] { context_.go(fichelasLocation()); });

  auto* body = new QWidget;
  theme::AppTheme::setRole(body, "page");
  body->setAttribute(Qt::WA_StyledBackground, true);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("versionList"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("versionListContent"));
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(32, 24, 32, 24);
  contentLayout->setSpacing(0);
  list_ = new QVBoxLayout;
  list_->setSpacing(12);
  contentLayout->addLayout(list_);
  // Takes the spare height, so a few cards stay together at the top instead of being spread over
  // the page.
  contentLayout->addStretch(1);
  scroll->setWidget(content);
  // The selectors name the scroll area and its content, so the page background shows through those
  // two and the cards inside keep their own surface.
  scroll->setStyleSheet(QStringLiteral("#versionList, #versionListContent { background: transparent; }"));
  states_ = new widgets::StateStack(scroll);
  bodyLayout->addWidget(states_);

  page_ = new widgets::ShellPage(QStringLiteral("Histórico de versões"), QString(), body, {back});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  // Every opening shows the fichela as stored now (a name changed by an earlier save included).
  cells::Container& container = context_.cells();
  // Comes before the watch below, so that the subscription starts from an invalidated fichela and
  // not from what an earlier screen had loaded.
  container.invalidate(fichelaProvider(fichelaId_));
  cells::watch(this, container, fichelaProvider(fichelaId_),
               [this](const cells::AsyncValue<std::optional<LabelFichela>>& state) {
                 const auto fichela = state.hasValue() ? state.value() : std::nullopt;
                 page_->topbar()->setSubtitle(fichela ? fichela->nome : QString());
               });
  // Subscribed after the widgets exist, because showVersions uses `states_` and `list_` and a
  // first value may be delivered at once.
  cells::watch(this, container, fichelaVersionsProvider(fichelaId_),
               [this](const cells::AsyncValue<QList<FichelaVersion>>& state) { showVersions(state); });
}

// Turns one state of the version list into what the page shows. An error is tested first, so it
// wins over a value held at the same time; the error and loading branches leave the existing cards
// alone behind the other view.
void FichelaVersionHistoryScreen::showVersions(const cells::AsyncValue<QList<FichelaVersion>>& state) {
  if (state.hasError()) {
    states_->showPlaceholder(QStringLiteral("Não foi possível carregar versões."));
    return;
  }
  if (!state.hasValue()) {
    states_->showLoading();
    return;
  }
  // An empty list does not return here: it goes on to the sync below with no entries, so cards of
  // an earlier list do not remain.
  if (state.value().isEmpty()) {
    states_->showPlaceholder(QStringLiteral("Nenhuma versão encontrada."));
  } else {
    states_->showList();
  }

  // Each version with what changed against the one before it (the oldest shows all its values).
  struct Shown {
    const FichelaVersion* version;
    ValoresMap valores;
  };
  const QList<FichelaVersion>& versions = state.value();
  QList<Shown> shown;
  // The list runs from newest to oldest, so the version before `i` is `i + 1`. With v3, v2, v1 the
  // card of v3 shows its changes against v2, v2 those against v1, and v1 all its values. If v2
  // cannot be read, v3 shows all its values too.
  for (qsizetype i = 0; i < versions.size(); ++i) {
    // Against a version that cannot be read nothing can be told apart: all the values are shown.
    const bool olderReadable = i + 1 < versions.size() && !versions[i + 1].unreadable;
    // Stores a pointer into the list held by `state`, not a copy of the version. It is used only
    // by the sync below, before this method returns.
    shown.append({&versions[i], olderReadable
                                    ? diffFichelaValores(versions[i + 1].valores, versions[i].valores)
                                    : versions[i].valores});
  }
  // The version id is the key, so a version listed again is matched with the card it already has,
  // and setVersion can then skip it if nothing differs.
  const QList<FichelaVersionCard*> order = cards_.sync(
      shown, [](const Shown& s) { return s.version->id; },
      [](const Shown&) { return new FichelaVersionCard; },
      [](FichelaVersionCard* card, const Shown& s) { card->setVersion(*s.version, s.valores); });
  keyedrows::placeAtTop(list_, order);
}

// Reads the layout and not `cards_`, so the result follows the order on screen.
QList<FichelaVersionCard*> FichelaVersionHistoryScreen::cards() const {
  QList<FichelaVersionCard*> out;
  for (int i = 0; i < list_->count(); ++i) {
    if (auto* card = qobject_cast<FichelaVersionCard*>(list_->itemAt(i)->widget())) out << card;
  }
  return out;
}

}  // namespace fichelas
