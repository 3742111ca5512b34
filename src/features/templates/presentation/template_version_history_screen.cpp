/*
 * Builds the version history page of one template and keeps it in step with two watched providers.
 * One provider feeds the page's subtitle; the other feeds showVersions, which picks the loading,
 * message or list view and then matches the cards to the delivered versions by id. Going back is a
 * route change through the app context. Widgets are built before the watches are set up, because
 * the callbacks write to them.
 */
#include "features/templates/presentation/template_version_history_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "features/templates/application/template_providers.h"
#include "features/templates/presentation/card_column.h"
#include "platform/cells/widget_binding.h"
#include "shared/core/app_routes.h"
#include "shared/core/date_text.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/state_stack.h"

namespace templates {

using theme::AppTheme;
using theme::AppTypography;

VersionCard::VersionCard(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("VersionCard"));
  setAttribute(Qt::WA_StyledBackground, true);
  // The selector is the object name set above, so background and border stay on the card. A bare
  // rule would also reach the labels inside it.
  setStyleSheet(QStringLiteral("#VersionCard { background: %1; border: 1px solid %2; border-radius: 8px; }")
                    .arg(AppTheme::color(AppTheme::paper).name(), AppTheme::color(AppTheme::line).name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(0);

  number_ = new QLabel;
  number_->setObjectName(QStringLiteral("versionNumber"));
  AppTypography::textTheme().displaySmall.applyTo(number_);
  // Short numbers such as "v1" and "v12" take the same minimum width, so the texts beside them
  // line up from card to card.
  number_->setMinimumWidth(36);
  row->addWidget(number_);
  row->addSpacing(16);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  count_ = new QLabel;
  count_->setObjectName(QStringLiteral("versionVariableCount"));
  AppTypography::textTheme().bodyMedium.applyTo(count_);
  time_ = new QLabel;
  time_->setObjectName(QStringLiteral("versionTime"));
  AppTypography::textTheme().bodySmall.applyTo(time_);
  texts->addWidget(count_);
  texts->addWidget(time_);
  row->addLayout(texts, 1);

  id_ = new QLabel;
  id_->setObjectName(QStringLiteral("versionId"));
  AppTypography::textTheme().labelMedium.applyTo(id_);
  row->addWidget(id_);
}

// Runs for a new card and again for one being reused, so each label is written on every call and
// nothing of the previous version remains.
void VersionCard::setVersion(const TemplateVersion& version) {
  version_ = version;
  // The number is given up only when the version is unreadable and its number is below 1:
  // unreadable with 0 gives "v?", unreadable with 3 still gives "v3".
  number_->setText(version.unreadable && version.numeroVersao < 1 ? QStringLiteral("v?")
                                            : QStringLiteral("v") + QString::number(version.numeroVersao));
  count_->setText(version.unreadable
                      ? QStringLiteral("Não foi possível ler esta versão.")
                      : QString::number(version.variaveis.size()) + QStringLiteral(" variáveis"));
  time_->setVisible(version.criadoEm.has_value());
  time_->setText(version.criadoEm ? core::formatLocalDateTime(*version.criadoEm) : QString());
  // An id "a1b2c3d4" shows as "a1b2c3", a shorter one shows whole; the tooltip carries the full
  // id.
  id_->setText(version.id.left(6));
  id_->setToolTip(version.id);
}

using templates::VersionCard;

TemplateVersionHistoryScreen::TemplateVersionHistoryScreen(const core::AppContext& context,
                                                           QString templateId, QWidget* parent)
    : QWidget(parent), context_(context), templateId_(std::move(templateId)) {
  setObjectName(QStringLiteral("TemplateVersionHistoryScreen"));

  back_ = new QPushButton(QStringLiteral("Voltar ao editor"));
  back_->setObjectName(QStringLiteral("backToEditor"));
  AppTheme::setButtonVariant(back_, AppTheme::ButtonVariant::Text);
  back_->setCursor(Qt::PointingHandCursor);
  connect(back_, &QPushButton::clicked, this,
          [this] { context_.go(core::AppRoutes::templateEdit(templateId_)); });

  // makeScroll also fills in cardsHolder_ and cardColumn_, which showVersions needs, so this must
  // come before the watches.
  QScrollArea* scroll = templates::makeScroll(QStringLiteral("versionList"), cardsHolder_, cardColumn_);
  states_ = new widgets::StateStack(scroll);
  states_->setObjectName(QStringLiteral("versionListStates"));
  states_->loadingPage()->setObjectName(QStringLiteral("versionListLoading"));

  page_ = new widgets::ShellPage(QStringLiteral("Histórico de versões"), QString(), states_, {back_});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  cells::Container& container = context_.cells();
  // The name as stored now, also after a save renamed the template.
  container.invalidate(templateProvider(templateId_));
  cells::watch(this, container, templateProvider(templateId_),
               [this](const cells::AsyncValue<std::optional<LabelTemplate>>& state) {
                 // Two cases end in an empty subtitle: no value yet, and a value that holds no
                 // template.
                 const auto stored = state.hasValue() ? state.value() : std::nullopt;
                 page_->topbar()->setSubtitle(stored ? stored->nome : QString());
               });
  cells::watch(this, container, templateVersionsProvider(templateId_),
               [this](const cells::AsyncValue<QList<TemplateVersion>>& state) { showVersions(state); });
}

void TemplateVersionHistoryScreen::showVersions(const cells::AsyncValue<QList<TemplateVersion>>& state) {
  // Tested before the value, so an error wins even if the state also carries versions. The early
  // returns leave the cards and order_ as they were.
  if (state.hasError()) {
    states_->showPlaceholder(QStringLiteral("Não foi possível carregar versões."));
    return;
  }
  if (!state.hasValue()) {
    states_->showLoading();
    return;
  }
  const QList<TemplateVersion>& versions = state.value();
  if (versions.isEmpty()) {
    // No return here: the empty list goes on to the sync below, so order_ follows it too.
    states_->showPlaceholder(QStringLiteral("Nenhuma versão encontrada."));
  } else {
    states_->showList();
  }

  // Cards follow the order of the delivered list; nothing here sorts it.
  const QList<VersionCard*> order = cardsById_.sync(
      versions, [](const TemplateVersion& version) { return version.id; },
      [this](const TemplateVersion& version) {
        auto* card = new VersionCard(cardsHolder_);
        card->setVersion(version);
        return card;
      },
      [](VersionCard* card, const TemplateVersion& version) {
        // An unchanged version leaves its card's labels untouched.
        if (!(card->version() == version)) card->setVersion(version);
      });
  templates::place(cardColumn_, order);
  order_ = order;
}

}  // namespace templates
