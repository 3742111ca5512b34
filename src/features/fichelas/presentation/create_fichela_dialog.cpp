/*
 * Runs a modal form that turns a typed name, a chosen template and tags into an optional request.
 * The entry function puts the form into an overlay and waits for it; the two share one result
 * object, which only submit fills, so a cancelled dialog returns an empty optional. The form
 * watches the workspace's template list and, on each change, switches between loading, failure,
 * hint and fields while keeping what the user has entered. The chosen template is remembered by
 * id, not by its position in the list.
 */
#include "features/fichelas/presentation/create_fichela_dialog.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/fichelas/domain/fichela_tags.h"
#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "features/templates/application/template_providers.h"
#include "platform/cells/widget_binding.h"
#include "platform/text/text.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/state_stack.h"
#include "shared/widgets/tag_input_field.h"
#include "shared/widgets/whole_value_field.h"

namespace fichelas {

using theme::AppTheme;
using widgets::ModalOverlay;

namespace {

constexpr int kBodyWidth = 420;

QLabel* fieldLabel(const QString& text) {
  return styledLabel(text, theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12));
}

// The dialog's state: the name field, the chosen template and the tags, kept while the template list changes.
class CreateFichelaForm : public QWidget {
 public:
  CreateFichelaForm(ModalOverlay* overlay, cells::Container& container, const QStringList& suggestions,
                    std::shared_ptr<std::optional<CreateFichelaRequest>> result)
      : overlay_(overlay), result_(std::move(result)) {
    setObjectName(QStringLiteral("CreateFichelaDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(16);
    column->addWidget(styledLabel(QStringLiteral("Nova fichela"),
                                  theme::AppTypography::textTheme().headlineSmall,
                                  QStringLiteral("dialogTitle")));

    form_ = new QWidget;
    form_->setFixedWidth(kBodyWidth);
    auto* fields = new QVBoxLayout(form_);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(6);
    fields->addWidget(fieldLabel(QStringLiteral("Nome da fichela")));
    name_ = widgets::takeWholeValues(new QLineEdit);
    name_->setObjectName(QStringLiteral("nomeField"));
    fields->addWidget(name_);
    fields->addSpacing(10);
    fields->addWidget(fieldLabel(QStringLiteral("Template")));
    // Long template names are cut in the field and in its list, each whole in its entry's tooltip: the
    // field keeps to the dialog's width.
    // Cut in the middle: the version at the end ("(v2)") tells apart templates of similar names.
    auto* templateBox = new widgets::ElidingComboBox;
    templateBox->setElideMode(Qt::ElideMiddle);
    template_ = templateBox;
    template_->setObjectName(QStringLiteral("templateField"));
    fields->addWidget(template_);
    fields->addSpacing(10);
    tags_ = new widgets::TagInputField(
        QStringLiteral("Tags"), QStringLiteral("Ex.: café, urgente, exportação"), normalizeFichelaTags);
    tags_->setSuggestions(suggestions);
    tags_->setOnChanged([this](const QStringList& tags) { tags_->setTags(tags); });
    fields->addWidget(tags_);
    // From here on states_ decides whether form_ or a message shows; the title and the cancel
    // button lie outside it and stay in reach.
    states_ = new widgets::StateStack(form_, widgets::StateStack::Style::Inline);
    QLabel* message = states_->message();
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setWordWrap(true);
    const theme::TextStyle muted = theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 14);
    states_->setMessageStyles(muted, muted);
    column->addWidget(states_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    AppTheme::setButtonVariant(cancel, AppTheme::ButtonVariant::Text);
    create_ = new QPushButton(QStringLiteral("Criar"));
    create_->setObjectName(QStringLiteral("createButton"));
    AppTheme::setButtonVariant(create_, AppTheme::ButtonVariant::Filled);
    buttons->addWidget(cancel);
    buttons->addWidget(create_);
    column->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, [this] { overlay_->finish(ModalOverlay::Rejected); });
    connect(create_, &QPushButton::clicked, this, [this] { submit(); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { submit(); });
    // activated fires for the user's choices alone. A signal for every index change would also
    // fire while fillTemplates clears and refills the box, and would overwrite selectedId_.
    connect(template_, &QComboBox::activated, this,
            [this](int index) { selectedId_ = template_->itemData(index).toString(); });

    // Registered last, since showTemplates uses the stack, the fields and the create button and
    // needs them all to exist at its first call.
    cells::watch(
        this, container, templates::workspaceTemplatesProvider,
        [this](const cells::AsyncValue<QList<templates::TemplateListItem>>& state) { showTemplates(state); });
  }

 private:
  void showTemplates(const cells::AsyncValue<QList<templates::TemplateListItem>>& state) {
    // Read before the stack switches below. The first call counts as showing the form, so that
    // only shownOnce_ decides the focus then; after a loading state the form is hidden, this is
    // false, and the name field gets the focus once the list arrives.
    const bool wasShowingForm = form_->isVisible() || !shownOnce_;
    // A template whose document cannot be read offers nothing to make a fichela from.
    QList<templates::TemplateListItem> readable;
    if (state.hasValue())
      std::copy_if(state.value().begin(), state.value().end(), std::back_inserter(readable),
                   [](const templates::TemplateListItem& t) { return !t.template_.unreadable; });
    const bool ready = !readable.isEmpty();
    // Order matters: loading and failure come before the empty case, so the hint to create a
    // template appears only when the list has settled and has nothing readable.
    if (state.isLoading()) {
      states_->showLoading();
    } else if (state.hasError()) {
      states_->showFailure(QStringLiteral("Não foi possível carregar templates."));
    } else if (!ready) {
      states_->showPlaceholder(QStringLiteral("Crie um template antes de gerar uma fichela."));
    } else {
      states_->showList();
    }
    create_->setVisible(ready);
    if (ready) fillTemplates(readable);
    // Focus moves only when the form appears. A later change of the list finds it visible and
    // leaves the cursor where the user is typing.
    if (ready && (!wasShowingForm || !shownOnce_)) name_->setFocus();
    shownOnce_ = true;
  }

  // Rebuilds the box from a list that must not be empty, as first() requires; showTemplates calls
  // it only when ready. With b chosen from a and b, a new list c, b selects index 1 again, while a
  // new list a, c falls back to a.
  void fillTemplates(const QList<templates::TemplateListItem>& templates) {
    // A template that left the list can no longer be chosen: the first one takes its place.
    const bool known = selectedId_ && std::any_of(templates.begin(), templates.end(),
                                                  [&](const templates::TemplateListItem& t) {
                                                    return t.template_.id == *selectedId_;
                                                  });
    if (!known) selectedId_ = templates.first().template_.id;
    template_->clear();
    for (const templates::TemplateListItem& t : templates) {
      const QString entry =
          QStringLiteral("%1 (v%2)").arg(t.template_.nome).arg(t.template_.numeroVersaoAtual);
      template_->addItem(entry, t.template_.id);
      template_->setItemData(template_->count() - 1, entry, Qt::ToolTipRole);
    }
    template_->setCurrentIndex(template_->findData(*selectedId_));
  }

  void submit() {
    // Enter in the name field also leads here, so a hidden create button has to block it as well.
    if (!create_->isVisible()) return;
    const QString nome = text::trim(name_->text());
    // A name of blanks alone trims to nothing and leaves the dialog open, with no result written.
    if (nome.isEmpty() || !selectedId_) return;
    *result_ = CreateFichelaRequest{nome, *selectedId_, normalizeFichelaTags(tags_->tags())};
    overlay_->finish(ModalOverlay::Accepted);
  }

  ModalOverlay* overlay_;
  std::shared_ptr<std::optional<CreateFichelaRequest>> result_;
  widgets::StateStack* states_;
  QWidget* form_;
  QLineEdit* name_;
  QComboBox* template_;
  widgets::TagInputField* tags_;
  QPushButton* create_;
  // Empty until the first readable template list arrives; then the id of the chosen template, kept
  // across refills of the box while that template is listed.
  std::optional<QString> selectedId_;
  bool shownOnce_ = false;
};

}  // namespace

QCoro::Task<std::optional<CreateFichelaRequest>> showCreateFichelaDialog(QWidget* parent,
                                                                         cells::Container& container,
                                                                         QStringList tagSuggestions) {
  // The panel is as wide as the body plus the form's side margins: 420 + 24 + 24 = 468.
  auto* overlay = new ModalOverlay(parent, ModalOverlay::Placement::Center, kBodyWidth + 48);
  // Shared, so the request stays readable here even if the form is gone when exec returns.
  auto result = std::make_shared<std::optional<CreateFichelaRequest>>();
  auto* layout = new QVBoxLayout(overlay->panel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new CreateFichelaForm(overlay, container, tagSuggestions, result));
  co_await overlay->exec();
  co_return *result;
}

}  // namespace fichelas
