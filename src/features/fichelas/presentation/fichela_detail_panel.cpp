/*
 * Shows one fichela for editing, previewing and printing, and lays itself out in two columns or
 * one by the window's width. The constructor builds the widgets and fills them from the stored
 * item; the body that holds them is made on the first show and rebuilt when the width crosses the
 * threshold, with the same edit fields moved over so typed text survives. Edits are compared with
 * the stored item and reported to the shared unsaved edits. Saving goes to the owner's callback,
 * while preview and printing run as coroutines that check after each wait whether the panel still
 * exists.
 */
#include "features/fichelas/presentation/fichela_detail_panel.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "features/fichelas/domain/fichela_tags.h"
#include "features/fichelas/presentation/fichela_print_support.h"
#include "features/fichelas/presentation/fichela_view_helpers.h"
#include "features/impressoras/presentation/impressora_selector.h"
#include "features/print/application/printer_choice.h"
#include "features/print/domain/print_exception.h"
#include "features/templates/data/labelary_preview_service.h"
#include "features/templates/domain/label_code.h"
#include "features/templates/presentation/template_preview_panel.h"
#include "features/workspace/application/unsaved_edits.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/text/text.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/progress_ring.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/tag_input_field.h"
#include "shared/widgets/whole_value_field.h"

namespace fichelas {

using theme::AppTheme;
using theme::AppTypography;

namespace {

// Holds one fetcher for all panels; setPreviewFetcher assigns through the returned reference, and
// panels that already exist use the new one from their next refresh.
FichelaDetailPanel::PreviewFetcher& previewFetcher() {
  static FichelaDetailPanel::PreviewFetcher fetcher =
      [](QString fichelaId, templates::TemplateVersion templateVersion, ValoresMap values,
         templates::TemplateVariables variables, QString versionId) {
        return templates::fetchFichelaPreview(std::move(fichelaId), std::move(templateVersion),
                                              std::move(values), std::move(variables), std::move(versionId));
      };
  return fetcher;
}

// Automatic variables get a computed, read-only box in place of an edit field. Their types have to
// match the cases that displayValueForVariable fills, or the box would stay empty.
bool isAutomatic(const templates::TemplateVariable& variable) {
  return variable.type == templates::VariableType::codigo ||
         variable.type == templates::VariableType::dataHora;
}

QLabel* smallCaption(const QString& text) {
  return styledLabel(text, AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12));
}

QScrollArea* scrollArea(QWidget* content, const QString& name) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content->setObjectName(name + QStringLiteral("Content"));
  scroll->setWidget(content);
  // Both the area and its content need the white fill, and selecting them by object name keeps the
  // sheet from restyling the fields inside. One arg call replaces both %1 places.
  scroll->setStyleSheet(QStringLiteral("#%1, #%1Content { background: white; }").arg(name));
  return scroll;
}

}  // namespace

void FichelaDetailPanel::setPreviewFetcher(PreviewFetcher fetcher) { previewFetcher() = std::move(fetcher); }

FichelaDetailPanel::FichelaDetailPanel(cells::Container& container, FichelaListItem item,
                                       templates::TemplateVersion templateVersion, QStringList tagSuggestions,
                                       Navigate navigate, QWidget* parent)
    : QWidget(parent),
      container_(container),
      item_(std::move(item)),
      templateVersion_(std::move(templateVersion)),
      navigate_(std::move(navigate)) {
  setObjectName(QStringLiteral("FichelaDetailPanel"));
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("#FichelaDetailPanel { background: white; }"));
  // The session's printer, read once: the panel's own choice starts from it.
  impressoraId_ = container_.read(print::sessionImpressoraIdProvider);
  if (const auto active = workspace::activeWorkspaceOf(container_.read(workspace::activeWorkspaceProvider)))
    workspaceId_ = active->workspace.id;

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The three builders come first: filling the fields, the preview and the busy state below all
  // write to widgets they create.
  buildHeader(column_);
  column_->addWidget(divider());
  buildEditFields();
  buildPrintControls();
  tagField_->setSuggestions(tagSuggestions);
  initControllers();
  showPreview();
  updateBusy();
  // Connected after initControllers has set the stored name, so filling the field does not count
  // as an edit.
  connect(nome_, &QLineEdit::textChanged, this, [this] { reportUnsaved(); });

  // The clock shows minutes; a check every 15 s keeps it at most about 15 s behind.
  clock_.setInterval(15'000);
  connect(&clock_, &QTimer::timeout, this, [this] { updateClock(); });
  clock_.start();
}

// Takes back what the panel left with objects that may outlive it: the event filter on the window
// and its entry among the unsaved edits, which is keyed by the panel's address. The container must
// therefore still exist here.
FichelaDetailPanel::~FichelaDetailPanel() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  container_.read(workspace::unsavedEditsProvider)->clear(this);
}

void FichelaDetailPanel::buildHeader(QVBoxLayout* column) {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("panelHeader"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(28, 18, 16, 14);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(monoCaption(QStringLiteral("FICHELA")));
  // A long name shows its start and its end while it is not being edited (a copy's " (cópia)" stays in
  // sight), whole in the tooltip.
  nome_ = widgets::takeWholeValues(new widgets::ElidingLineEdit);
  nome_->setObjectName(QStringLiteral("nomeField"));
  nome_->setFrame(false);
  nome_->setStyleSheet(
      QStringLiteral("QLineEdit#nomeField { background: transparent; border: none; padding: 2px 0; "
                     "font-family: \"%1\"; font-size: 22px; font-weight: 500; }")
          .arg(AppTypography::sansFamily));
  texts->addWidget(nome_);
  // The template's name may be long: cut to the header's width, whole in the tooltip.
  templateLine_ = new widgets::ElidedLabel;
  templateLine_->setElideMode(Qt::ElideMiddle);  // the version number at the end stays in sight
  templateLine_->setObjectName(QStringLiteral("templateLine"));
  AppTypography::sansFont(AppTheme::color(AppTheme::muted), 13).applyTo(templateLine_);
  texts->addWidget(templateLine_);
  row->addLayout(texts, 1);
  close_ = new QToolButton;
  close_->setObjectName(QStringLiteral("closeButton"));
  close_->setToolTip(QStringLiteral("Fechar"));
  close_->setIcon(appicons::icon(widgets::AppIcon::Close, AppTheme::color(AppTheme::ink), 22));
  close_->setIconSize(QSize(22, 22));
  close_->setCursor(Qt::PointingHandCursor);
  connect(close_, &QToolButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  row->addWidget(close_, 0, Qt::AlignTop);
  column->addWidget(header);
}

void FichelaDetailPanel::buildEditFields() {
  editFields_ = new QWidget;
  editFields_->setObjectName(QStringLiteral("editFields"));
  auto* column = new QVBoxLayout(editFields_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  auto* tagsBlock = new QVBoxLayout;
  tagsBlock->setSpacing(6);
  tagsBlock->addWidget(styledLabel(QStringLiteral("Tags"), AppTypography::textTheme().titleMedium));
  tagField_ = new widgets::TagInputField(
      QStringLiteral("Tags"), QStringLiteral("Ex.: café, urgente, exportação"), normalizeFichelaTags);
  // Makes tags_ the list that saving and the change check read, then hands it back to the field so
  // both hold the same tags.
  tagField_->setOnChanged([this](const QStringList& tags) {
    tags_ = tags;
    tagField_->setTags(tags_);
    reportUnsaved();
  });
  tagsBlock->addWidget(tagField_);
  column->addLayout(tagsBlock);
  // Left empty here; initControllers adds one block for each template variable.
  variablesColumn_ = new QVBoxLayout;
  variablesColumn_->setSpacing(14);
  column->addLayout(variablesColumn_);
  column->addSpacing(4);
  save_ = new widgets::BusyButton(QStringLiteral("Salvar"));
  save_->setObjectName(QStringLiteral("saveButton"));
  connect(save_, &QPushButton::clicked, this, [this] { handleSave(); });
  column->addWidget(save_);
  history_ = new QPushButton(QStringLiteral("Histórico de versões"));
  history_->setObjectName(QStringLiteral("historyButton"));
  AppTheme::setButtonVariant(history_, AppTheme::ButtonVariant::Outlined);
  history_->setCursor(Qt::PointingHandCursor);
  connect(history_, &QPushButton::clicked, this, [this] {
    if (navigate_) navigate_(fichelaHistoryLocation(item_.fichela.id));
  });
  column->addWidget(history_);
  column->addStretch(1);
}

// Makes the controls without placing them: applyLayout puts them into the body for the current
// width. The preview made here starts in its wide form, so that one exists when the constructor
// calls showPreview.
void FichelaDetailPanel::buildPrintControls() {
  placePreview(false);
  printerCaption_ = styledLabel(QStringLiteral("Impressora"), AppTypography::textTheme().titleMedium,
                                QStringLiteral("printerCaption"));
  // A message shown over the pane (a print's outcome) stays above the captions of its controls.
  widgets::keepClearOfMessages(printerCaption_);
  printerSlot_ = new QWidget;
  printerSlot_->setObjectName(QStringLiteral("printerSlot"));
  auto* slotLayout = new QVBoxLayout(printerSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  selector_ = new impressoras::ImpressoraSelector(container_, impressoraId_);
  selector_->setOnChanged([this](std::optional<QString> id) { selectImpressora(std::move(id)); });
  slotLayout->addWidget(selector_);

  quantityBox_ = new QWidget;
  auto* quantityColumn = new QVBoxLayout(quantityBox_);
  quantityColumn->setContentsMargins(0, 0, 0, 0);
  quantityColumn->setSpacing(4);
  QLabel* quantityCaption = smallCaption(QStringLiteral("Quantidade"));
  quantityCaption->setObjectName(QStringLiteral("quantityCaption"));
  widgets::keepClearOfMessages(quantityCaption);
  quantityColumn->addWidget(quantityCaption);
  quantity_ = new QLineEdit(QStringLiteral("1"));
  quantity_->setObjectName(QStringLiteral("quantityField"));
  quantity_->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(quantity_, &QLineEdit::textChanged, this, [this] { updatePrintLabel(); });
  quantityColumn->addWidget(quantity_);

  print_ = new QPushButton;
  print_->setObjectName(QStringLiteral("printButton"));
  AppTheme::setButtonVariant(print_, AppTheme::ButtonVariant::Filled);
  print_->setFixedHeight(44);
  print_->setCursor(Qt::PointingHandCursor);
  // A child of the button outside any layout, so it has to be centred by hand; the event filter
  // installed below does this whenever the button changes size.
  printRing_ = new widgets::ProgressRing(18, 2, AppTheme::color(AppTheme::muted), print_);
  printRing_->hide();
  print_->installEventFilter(this);
  connect(print_, &QPushButton::clicked, this, [this] { handlePrint(); });
  updatePrintLabel();
}

void FichelaDetailPanel::initControllers() {
  nome_->setText(item_.fichela.nome);
  // setText leaves the cursor at the end; moving it back shows the start of a long name.
  nome_->setCursorPosition(0);
  tags_ = item_.fichela.tags;
  tagField_->setTags(tags_);
  // Reads as in "Etiqueta · v3"; with neither template name nor version number known, "Template ·
  // v?".
  templateLine_->setFullText(
      item_.templateName.value_or(QStringLiteral("Template")) + QStringLiteral(" · v") +
      (item_.templateVersionNumber ? QString::number(*item_.templateVersionNumber) : QStringLiteral("?")));

  // takeAt only detaches an entry: the widget and the layout item each need their own delete. The
  // maps cleared below hold pointers to children of these widgets, so both have to go together.
  while (QLayoutItem* entry = variablesColumn_->takeAt(0)) {
    delete entry->widget();
    delete entry;
  }
  fieldControllers_.clear();
  automaticValues_.clear();
  fieldCaptions_.clear();
  const ValoresMap saved = item_.currentVersion ? item_.currentVersion->valores : ValoresMap{};
  for (const templates::TemplateVariable& variable : templateVersion_.variaveis) {
    auto* field = new QWidget;
    field->setObjectName(QStringLiteral("variableField"));
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new widgets::ElidedLabel(variable.placeholder);
    caption->setObjectName(QStringLiteral("variableCaption"));
    AppTypography::monoFont(AppTheme::color(AppTheme::muted), 11).applyTo(caption);
    column->addWidget(caption);
    fieldCaptions_ << variable.placeholder;
    if (isAutomatic(variable)) {
      auto* box = styledLabel(displayValueForVariable(variable), AppTypography::monoFont(std::nullopt, 13),
                              QStringLiteral("automaticValue"));
      box->setStyleSheet(
          QStringLiteral("QLabel#automaticValue { background: %1; border: 1px solid %2; "
                         "border-radius: 8px; padding: 9px 12px; }")
              .arg(AppTheme::color(AppTheme::page).name(), AppTheme::color(AppTheme::line).name()));
      box->setTextInteractionFlags(Qt::TextSelectableByMouse);
      column->addWidget(box);
      automaticValues_[variable.nome] = box;
    } else if (!fieldControllers_.count(variable.nome)) {
      // The limit first: a text given to the constructor would already be cut.
      QLineEdit* edit = widgets::takeWholeValues(new QLineEdit);
      // Set before textChanged is connected, so loading the stored text does not report an edit. A
      // variable without a stored value gets an empty field.
      edit->setText(saved.value(variable.nome));
      edit->setObjectName(QStringLiteral("valueField"));
      edit->setPlaceholderText(QStringLiteral("Digite o valor"));
      if (variable.type == templates::VariableType::numero)
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
      column->addWidget(edit);
      // The first field for a name is the one kept: a second variable of the same name gets a
      // caption but no field, since both would fill the same value.
      fieldControllers_[variable.nome] = edit;
      connect(edit, &QLineEdit::textChanged, this, [this] { reportUnsaved(); });
    }
    variablesColumn_->addWidget(field);
  }
}

QLabel* FichelaDetailPanel::templateLine() const { return templateLine_; }

// Null for an automatic or unknown variable, which currentValores relies on to skip the automatic
// ones.
QLineEdit* FichelaDetailPanel::valueField(const QString& variableName) const {
  auto it = fieldControllers_.find(variableName);
  return it == fieldControllers_.end() ? nullptr : it->second;
}

QLabel* FichelaDetailPanel::automaticValue(const QString& variableName) const {
  auto it = automaticValues_.find(variableName);
  return it == automaticValues_.end() ? nullptr : it->second;
}

QStringList FichelaDetailPanel::fieldCaptions() const { return fieldCaptions_; }

// Builds the values in the order of the template's variables, trimmed, so " 12 " becomes "12".
// Automatic variables have no field and are left out, and so are stored values whose name the
// template version does not have.
ValoresMap FichelaDetailPanel::currentValores() const {
  ValoresMap values;
  for (const templates::TemplateVariable& variable : templateVersion_.variaveis) {
    if (QLineEdit* edit = valueField(variable.nome); edit && !values.contains(variable.nome)) {
      values.set(variable.nome, text::trim(edit->text()));
    }
  }
  return values;
}

QString FichelaDetailPanel::displayValueForVariable(const templates::TemplateVariable& variable) const {
  switch (variable.type) {
    case templates::VariableType::codigo:
      return templates::generateLabelCode(item_.fichela.id,
                                          item_.currentVersion ? item_.currentVersion->id : QString());
    case templates::VariableType::dataHora:
      return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    default:
      return {};
  }
}

void FichelaDetailPanel::updateClock() {
  for (const templates::TemplateVariable& variable : templateVersion_.variaveis) {
    if (variable.type != templates::VariableType::dataHora) continue;
    if (QLabel* box = automaticValue(variable.nome)) box->setText(displayValueForVariable(variable));
  }
}

void FichelaDetailPanel::reportUnsaved() {
  // What a save would change: the name (a blank one keeps the stored name), the values and the tags.
  const QString typedName = text::trim(nome_->text());
  // Names compare trimmed: with "Lote 1" stored, " Lote 1 " is no change and "Lote 2" is. Tags
  // compare as lists, so a new order counts too.
  bool changed =
      (!typedName.isEmpty() && typedName != text::trim(item_.fichela.nome)) || tags_ != item_.fichela.tags;
  const ValoresMap saved = item_.currentVersion ? item_.currentVersion->valores : ValoresMap{};
  const ValoresMap typed = currentValores();
  for (const auto& [name, edit] : fieldControllers_) {
    if (changed) break;
    // Stored values are trimmed as well, since the typed ones already are; otherwise a stored
    // space at the end would report an edit nobody made.
    changed = typed.value(name) != text::trim(saved.value(name));
  }
  const std::shared_ptr<workspace::UnsavedEdits> unsaved = container_.read(workspace::unsavedEditsProvider);
  // No workspace may have been active at construction, so the lookup is tried again; without one
  // nothing can be registered and the entry is cleared.
  if (!workspaceId_) {
    if (const auto active = workspace::activeWorkspaceOf(container_.read(workspace::activeWorkspaceProvider)))
      workspaceId_ = active->workspace.id;
  }
  if (changed && workspaceId_) {
    unsaved->set(this, *workspaceId_, QStringLiteral("na fichela \"%1\"").arg(item_.fichela.nome));
  } else {
    unsaved->clear(this);
  }
}

void FichelaDetailPanel::setDeletedElsewhere(bool deleted) {
  if (deletedElsewhere_ == deleted) return;
  deletedElsewhere_ = deleted;
  // Made once, on the first deletion; later calls only show or hide it.
  if (deleted && !deletedNotice_) {
    deletedNotice_ = new QLabel(QStringLiteral(
        "Esta fichela foi excluída do workspace enquanto você a editava. O que você digitou continua aqui "
        "para consulta, mas não pode mais ser salvo."));
    deletedNotice_->setObjectName(QStringLiteral("deletedNotice"));
    deletedNotice_->setWordWrap(true);
    deletedNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    AppTypography::sansFont(AppTheme::color(AppTheme::error), 13).applyTo(deletedNotice_);
    QColor tint = AppTheme::color(AppTheme::error);
    tint.setAlphaF(0.08f);
    deletedNotice_->setStyleSheet(
        QStringLiteral("QLabel#deletedNotice { background: %1; border-top: 1px solid %2; "
                       "border-bottom: 1px solid %2; padding: 10px 28px; }")
            .arg(tint.name(QColor::HexArgb), AppTheme::color(AppTheme::error).name()));
    // Under the header, where it is read before anything else.
    column_->insertWidget(1, deletedNotice_);
  }
  if (deletedNotice_) deletedNotice_->setVisible(deleted);
}

// isHidden asks whether the notice itself was hidden, so it counts as present even while the whole
// panel is not on screen.
QLabel* FichelaDetailPanel::deletedNotice() const {
  return deletedNotice_ && !deletedNotice_->isHidden() ? deletedNotice_ : nullptr;
}

// handleSave does not set this flag itself; whoever runs the save has to switch it on and off
// here.
void FichelaDetailPanel::setSaving(bool saving) {
  if (saving_ == saving) return;
  saving_ = saving;
  updateBusy();
}

void FichelaDetailPanel::setTagSuggestions(const QStringList& suggestions) {
  if (tagField_->suggestions() != suggestions) tagField_->setSuggestions(suggestions);
}

// Saving and printing lock each other out: either flag disables both buttons, but each button
// shows progress only for its own work.
void FichelaDetailPanel::updateBusy() {
  const bool busy = saving_ || printing_;
  save_->setBusy(saving_);
  save_->setEnabled(!busy);
  print_->setEnabled(!busy);
  printRing_->setVisible(printing_);
  updatePrintLabel();
}

// The typed quantity appears as it stands, unchecked: "3" gives "Imprimir 3 fichela(s)" and an
// empty field counts as 1. While printing the text is empty, leaving the button to the ring.
void FichelaDetailPanel::updatePrintLabel() {
  if (printing_) {
    print_->setText(QString());
    return;
  }
  const QString typed = text::trim(quantity_->text());
  print_->setText(QStringLiteral("Imprimir ") + (typed.isEmpty() ? QStringLiteral("1") : typed) +
                  QStringLiteral(" fichela(s)"));
}

// Hands the whole stored preview state over each time, so a panel just made by placePreview gets
// the same image as the one it replaced.
void FichelaDetailPanel::showPreview() {
  templates::TemplatePreviewPanel::State state;
  state.isLoading = previewLoading_;
  state.isFailed = previewFailed_;
  state.pngBytes = previewPng_;
  state.dimensions = templateVersion_.dimensions;
  state.unit = templates::DimensionUnit::mm;
  preview_->setState(std::move(state));
}

void FichelaDetailPanel::placePreview(bool compact) {
  if (preview_ && previewCompact_ == compact) return;
  // Compactness is fixed when a preview panel is made: a change of layout makes a new one.
  delete preview_;
  preview_ = new templates::TemplatePreviewPanel(compact);
  // The returned task is dropped; the coroutine runs on by itself, which is why it guards against
  // the panel's end.
  preview_->setOnRefresh([this] { refreshPreview(); });
  previewCompact_ = compact;
  showPreview();
}

// Draws the preview from the typed values, saved or not. The old image stays in the state while
// loading and is replaced by the result, or dropped when the fetch yields none, which also marks
// the failure.
QCoro::Task<void> FichelaDetailPanel::refreshPreview() {
  QPointer<FichelaDetailPanel> self(this);
  previewLoading_ = true;
  previewFailed_ = false;
  showPreview();
  const QString versionId = item_.currentVersion ? item_.currentVersion->id : QString();
  std::optional<QByteArray> png = co_await previewFetcher()(
      item_.fichela.id, templateVersion_, currentValores(), templateVersion_.variaveis, versionId);
  // The panel may have been deleted during the wait; no member may be touched before this check.
  if (!self) co_return;
  previewPng_ = std::move(png);
  previewLoading_ = false;
  previewFailed_ = !previewPng_.has_value();
  showPreview();
}

QCoro::Task<void> FichelaDetailPanel::handleSave() {
  if (!onSave_) co_return;
  QPointer<FichelaDetailPanel> self(this);
  // The name goes as typed: the repository keeps the stored name when it is blank.
  co_await onSave_(nome_->text(), currentValores(), tags_);
  Q_UNUSED(self);
}

// id is read twice before it is moved away, so the notifier call has to stay last.
void FichelaDetailPanel::selectImpressora(std::optional<QString> id) {
  impressoraId_ = id;
  selector_->setSelectedId(id);
  // The only writer of the session's printer: later row and bulk prints use it.
  container_.notifier(print::sessionImpressoraIdProvider).setState(std::move(id));
}

// Prints in two stages: choose a printer, then send. A missing printer or a quantity that does not
// parse ends the run between the stages, with the button free again.
QCoro::Task<void> FichelaDetailPanel::handlePrint() {
  // printStarting_ covers the time in which a printer is being chosen and printing_ may still be
  // false, so a second click cannot start another run.
  if (printing_ || printStarting_) co_return;
  QPointer<FichelaDetailPanel> self(this);
  cells::Container& container = container_;
  printStarting_ = true;
  // On a fresh start the printer choice waits for the first device list: the button shows busy meanwhile.
  const auto busyWhileWaiting = [this] {
    printing_ = true;
    updateBusy();
  };
  const std::optional<QString> impressoraId =
      co_await printing::chooseImpressora(this, container, &impressoraId_, busyWhileWaiting);
  if (!self) co_return;
  printStarting_ = false;
  // Undoes busyWhileWaiting, so that the early returns below do not leave the buttons locked.
  if (printing_) {
    printing_ = false;
    updateBusy();
  }
  if (!impressoraId) co_return;
  std::int64_t quantity = 0;
  try {
    quantity = print::parsePrintQuantity(quantity_->text());
  } catch (const print::PrintException& e) {
    widgets::showSnackbar(this, e.message());
    co_return;
  }

  printing_ = true;
  updateBusy();
  if (const std::optional<printing::PrintSession> session = printing::printSession(container)) {
    // The saved current version is printed: edits not yet saved are not.
    co_await printing::sendPrint(this, container, item_.fichela.id, *impressoraId, quantity, *session);
  }
  if (!self) co_return;
  printing_ = false;
  updateBusy();
}

void FichelaDetailPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window is known only once the panel is shown, and it changes when the panel moves to
  // another one; the filter follows it.
  if (watchedWindow_ != window()) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  // A resize may have happened before the filter was in place, so the width is checked at once.
  // This also builds the body on the first show.
  applyLayout(window()->width() >= kWideLayoutMinWidth);
}

bool FichelaDetailPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    applyLayout(watchedWindow_->width() >= kWideLayoutMinWidth);
  }
  // Centres the ring in both directions: for a button 300 wide and a ring of 18, x = (300 - 18) /
  // 2 = 141.
  if (watched == print_ && event->type() == QEvent::Resize) {
    printRing_->move((print_->width() - printRing_->width()) / 2,
                     (print_->height() - printRing_->height()) / 2);
  }
  return QWidget::eventFilter(watched, event);
}

void FichelaDetailPanel::applyLayout(bool wide) {
  // layoutApplied_ lets the first call through even if wide equals the initial wide_; later calls
  // act only when the layout really changes, so resizing within one layout rebuilds nothing.
  if (layoutApplied_ && wide == wide_) return;
  layoutApplied_ = true;
  wide_ = wide;
  // The kept views leave the old body before it goes.
  for (QWidget* kept : {editFields_, static_cast<QWidget*>(preview_), static_cast<QWidget*>(printerCaption_),
                        printerSlot_, quantityBox_, static_cast<QWidget*>(print_)}) {
    kept->hide();
    // Deleting a widget deletes its children, so each kept view is moved to the panel first; the
    // typed text, tags and quantity survive in it.
    kept->setParent(this);
  }
  delete body_;
  // Has to run before the new body is filled: it may delete preview_ and put another panel in its
  // place.
  placePreview(!wide);
  // Both sit inside editFields_, which moves between the layouts, so the narrow one hides them
  // rather than leaving them out.
  save_->setVisible(wide);
  history_->setVisible(wide);

  if (wide) {
    body_ = new QWidget;
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* fieldsContent = new QWidget;
    auto* fieldsColumn = new QVBoxLayout(fieldsContent);
    fieldsColumn->setContentsMargins(28, 28, 28, 28);
    fieldsColumn->addWidget(editFields_);
    QScrollArea* fields = scrollArea(fieldsContent, QStringLiteral("fieldsScroll"));
    fields->setFixedWidth(360);
    row->addWidget(fields);
    row->addWidget(divider(true));
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("printPane"));
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(28, 24, 28, 24);
    paneColumn->setSpacing(10);
    paneColumn->addWidget(preview_, 1);
    paneColumn->addSpacing(6);
    paneColumn->addWidget(printerCaption_);
    auto* choice = new QHBoxLayout;
    choice->setSpacing(12);
    choice->addWidget(printerSlot_, 2, Qt::AlignBottom);
    choice->addWidget(quantityBox_, 1);
    paneColumn->addLayout(choice);
    paneColumn->addWidget(print_);
    row->addWidget(pane, 1);
  } else {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    // Inside a scrolling column nothing limits the height, so the preview gets a fixed one.
    preview_->setFixedHeight(220);
    column->addWidget(preview_);
    column->addWidget(editFields_);
    column->addWidget(divider());
    column->addWidget(printerCaption_);
    column->addWidget(printerSlot_);
    column->addWidget(quantityBox_);
    column->addWidget(print_);
    column->addStretch(1);
    body_ = scrollArea(content, QStringLiteral("narrowScroll"));
  }
  column_->addWidget(body_, 1);
  body_->show();
  for (QWidget* kept : {editFields_, static_cast<QWidget*>(preview_), static_cast<QWidget*>(printerCaption_),
                        printerSlot_, quantityBox_, static_cast<QWidget*>(print_)}) {
    // Each view was hidden by its own hide call, so showing the body does not bring it back; the
    // list is read again here, since preview_ may be a new panel.
    kept->show();
  }
}

}  // namespace fichelas
