/*
 * Builds the editing form for a label template and moves its state between the inputs, the
 * repository and the preview service. User actions arrive as callbacks that change member fields
 * and then call applyState(), which pushes the whole state back into the views. The name, the ZPL
 * and the custom size live in the input widgets themselves, so dimensions() and save() read them
 * at the moment of use. Loading, previewing and saving are coroutines that check, after a wait,
 * whether the screen still exists before touching it.
 */
#include "features/templates/presentation/template_editor_screen.h"

#include <cmath>

#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/auth/data/auth_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/templates/data/labelary_preview_service.h"
#include "features/templates/data/template_repository.h"
#include "features/templates/domain/template_exception.h"
#include "features/templates/domain/template_validator.h"
#include "features/templates/presentation/template_editor_panels.h"
#include "features/templates/presentation/template_preview_panel.h"
#include "features/workspace/application/workspace_providers.h"
#include "shared/core/app_routes.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/busy_button.h"
#include "shared/widgets/screen_action.h"
#include "shared/widgets/shell_page.h"
#include "shared/widgets/snackbar_host.h"
#include "shared/widgets/whole_value_field.h"

namespace templates {

using templates::TemplateConfigPanel;
using templates::ZplEditorPanel;

namespace {

const QString kSaveFailed = QStringLiteral("Não foi possível salvar o template.");

// Two views side by side or one above the other, sharing the space in fixed proportions with a gap between
// them (box layouts weigh stretch factors against size hints, which would move the split with the content).
class FractionSplit : public QWidget {
 public:
  // `first` and `second` are weights, not pixels: 5 and 3 give the first view five eighths.
  // resizeEvent() divides by their sum, so it must not be zero.
  FractionSplit(Qt::Orientation orientation, int gap, int first, int second)
      : orientation_(orientation), gap_(gap), first_(first), second_(second) {}

  // Must be called before the first resize, since resizeEvent() uses both pointers unchecked.
  // Reparenting makes the split the owner of both views.
  void setParts(QWidget* a, QWidget* b) {
    a_ = a;
    b_ = b;
    a->setParent(this);
    b->setParent(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QRect area = contentsRect();
    const bool horizontal = orientation_ == Qt::Horizontal;
    // The gap comes off before the space is shared out. With a height of 816, a gap of 16 and
    // weights 5 and 3, 800 remain: the first view gets 500 and the second gets 300, starting at
    // 516. An area smaller than the gap counts as zero rather than going negative.
    const int total = qMax(0, (horizontal ? area.width() : area.height()) - gap_);
    // The division rounds down, and the second view takes what is left, so no pixel is lost: 801
    // splits into 500 and 301.
    const int firstSize = total * first_ / (first_ + second_);
    if (horizontal) {
      a_->setGeometry(area.x(), area.y(), firstSize, area.height());
      b_->setGeometry(area.x() + firstSize + gap_, area.y(), total - firstSize, area.height());
    } else {
      a_->setGeometry(area.x(), area.y(), area.width(), firstSize);
      b_->setGeometry(area.x(), area.y() + firstSize + gap_, area.width(), total - firstSize);
    }
  }

 private:
  Qt::Orientation orientation_;
  int gap_;
  int first_;
  int second_;
  QWidget* a_ = nullptr;
  QWidget* b_ = nullptr;
};

// A size input's text read as a number ("," taken as the decimal point); `fallback` when it cannot be read.
double parseSize(const QString& text, double fallback) {
  // "10,5" becomes "10.5" and is read as 10.5, while "1.000,5" becomes "1.000.5", which is no
  // number and gives the fallback, as an empty text does. Zero and negative numbers are returned
  // as read.
  QString normalized = text;
  normalized.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double value = normalized.trimmed().toDouble(&ok);
  return ok ? value : fallback;
}

// The whole number nearest to `value`, halves away from zero, as text.
QString roundedText(double value) {
  if (!std::isfinite(value)) return QString::number(value);
  // The fixed format keeps large numbers out of exponent notation, which QString::number would
  // otherwise use from seven digits on.
  return QString::number(std::round(value), 'f', 0);
}

}  // namespace

TemplateEditorScreen::TemplateEditorScreen(const core::AppContext& context, std::optional<QString> templateId,
                                           std::shared_ptr<LabelaryPreviewService> previewService,
                                           QWidget* parent)
    : QWidget(parent),
      context_(context),
      templateId_(std::move(templateId)),
      previewService_(std::move(previewService)) {
  setObjectName(QStringLiteral("TemplateEditorScreen"));
  // A click on the page's background takes the focus out of the fields.
  setFocusPolicy(Qt::ClickFocus);
  nameController_ = widgets::takeWholeValues(new QLineEdit);
  zplController_ = new QPlainTextEdit;
  zplController_->setPlainText(sampleZpl);
  widthController_ = new QLineEdit(QStringLiteral("100"));
  heightController_ = new QLineEdit(QStringLiteral("150"));
  variables_ = {
      TemplateVariable::create(QStringLiteral("nome"), VariableType::texto, QStringLiteral("Produto X")),
      TemplateVariable::create(QStringLiteral("preco"), VariableType::numero, QStringLiteral("R$ 29,90"))};

  zplPanel_ = new ZplEditorPanel(zplController_);
  // Connected only once zplPanel_ exists, because showStoredSize() writes to it. Typing ZPL
  // refreshes just the stored size and not the other views.
  connect(zplController_, &QPlainTextEdit::textChanged, this, [this] { showStoredSize(); });
  // The panel gets the same three inputs that the screen keeps, so their texts need no callback:
  // the screen reads them when it needs them.
  configPanel_ = new TemplateConfigPanel(nameController_, widthController_, heightController_);
  configPanel_->setOnAddVariable([this] { addVariable(); });
  configPanel_->setOnRemoveVariable([this](int index) { removeVariable(index); });
  configPanel_->setOnChangeVariableType(
      [this](int index, VariableType type) { changeVariableType(index, type); });
  configPanel_->setOnChangeVariablePreview(
      [this](int index, QString text) { changeVariablePreview(index, text); });
  configPanel_->setOnSyncVariablesFromZpl([this] { syncVariablesFromZpl(); });
  configPanel_->setOnChangeSizePreset([this](LabelSizePreset preset) { changeSizePreset(preset); });
  configPanel_->setOnChangeDpmm([this](std::optional<int> dpmm) { changeDpmm(dpmm); });
  configPanel_->setOnChangeDimensionUnit([this](DimensionUnit unit) { changeDimensionUnit(unit); });
  previewPanel_ = new TemplatePreviewPanel(false);
  previewPanel_->setOnRefresh([this] { refreshPreview(); });

  // Three fifths of the width for the ZPL (five eighths of the height) above the preview, two fifths for
  // the configuration.
  auto* left = new FractionSplit(Qt::Vertical, 16, 5, 3);
  left->setParts(zplPanel_, previewPanel_);
  auto* body = new FractionSplit(Qt::Horizontal, 24, 3, 2);
  body->setObjectName(QStringLiteral("templateEditorBody"));
  body->setContentsMargins(24, 24, 24, 24);
  body->setParts(left, configPanel_);

  QList<QWidget*> actions;
  // history_ stays null for a new template, so callers of historyButton() must expect that. The
  // click handler may dereference templateId_ because the button exists only when there is an id.
  if (isEditing()) {
    history_ = new QPushButton(QStringLiteral("Histórico"));
    history_->setObjectName(QStringLiteral("historyButton"));
    theme::AppTheme::setButtonVariant(history_, theme::AppTheme::ButtonVariant::Text);
    history_->setCursor(Qt::PointingHandCursor);
    connect(history_, &QPushButton::clicked, this,
            [this] { context_.go(core::AppRoutes::templateHistory(*templateId_)); });
    actions << history_;
  }
  save_ = new widgets::BusyButton(QStringLiteral("Salvar"));
  save_->setObjectName(QStringLiteral("saveButton"));
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  actions << save_;

  page_ = new widgets::ShellPage(
      isEditing() ? QStringLiteral("Editar template") : QStringLiteral("Novo template"), QString(), body,
      actions);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(page_);

  // Comes after everything is built, because applyState() uses page_, save_ and all three panels
  // without checking them.
  applyState();
  if (isEditing()) {
    // Each opening shows the template as stored now, also right after a save of it.
    context_.cells().invalidate(templateProvider(*templateId_));
    context_.cells().invalidate(templateCurrentVersionProvider(*templateId_));
    // The task is not awaited, so the constructor does not wait for the read. Until it ends, the
    // form shows the sample content.
    loadTemplate();
  }
}

TemplateEditorScreen::~TemplateEditorScreen() = default;

void TemplateEditorScreen::applyState() {
  page_->topbar()->setSubtitle(isEditing() ? nameController_->text()
                                           : QStringLiteral("ZPL + variáveis + preview"));
  save_->setBusy(saving_);
  configPanel_->setValues({variables_, sizePreset_, unit_, dpmm_});
  showStoredSize();
  // The values are matched by position, and the first two are both bool, so swapping loading and
  // failed would still compile.
  previewPanel_->setState({previewLoading_, previewFailed_, previewPng_, dimensions(), unit_});
}

void TemplateEditorScreen::showStoredSize() {
  zplPanel_->setStoredSize(TemplateRepository::versionSize(zplController_->toPlainText(), variables_),
                           firestore::kMaxDocumentSize);
}

LabelDimensions TemplateEditorScreen::dimensions() const {
  // A preset needs only the density; the width and height inputs count only for a custom size.
  if (sizePreset_ != LabelSizePreset::custom) return sizePreset_.toDimensions(dpmm_);
  const double width = parseSize(widthController_->text(), 100);
  const double height = parseSize(heightController_->text(), 150);
  return LabelDimensions::fromUnitValues(width, height, unit_, dpmm_);
}

QString TemplateEditorScreen::formatInchesInput(double inches) {
  if (!std::isfinite(inches)) return QString::number(inches);
  // 4.0004 gives "4", 3.937 gives "3.94" and 5.9 gives "5.90".
  const double whole = std::round(inches);
  if (std::abs(inches - whole) < 0.001) return QString::number(whole, 'f', 0);
  return QString::number(inches, 'f', 2);
}

// Writes the texts in the current unit_, so a caller that changes the unit must do so first.
// Millimetres are rounded to whole numbers: 4 inches are 101.6 mm and show as "102".
void TemplateEditorScreen::syncDimensionInputs(const LabelDimensions& d) {
  if (unit_ == DimensionUnit::mm) {
    widthController_->setText(roundedText(d.widthInches * LabelDimensions::kMmPerInch));
    heightController_->setText(roundedText(d.heightInches * LabelDimensions::kMmPerInch));
  } else {
    widthController_->setText(formatInchesInput(d.widthInches));
    heightController_->setText(formatInchesInput(d.heightInches));
  }
}

void TemplateEditorScreen::changeDimensionUnit(DimensionUnit unit) {
  // Read in the unit chosen until now, written in the new one: the label keeps its size.
  const LabelDimensions current = dimensions();
  // Must follow the call of dimensions(): a custom "100" in millimetres is then about 3.937 inches
  // and is rewritten as "3.94". With the unit changed first, the same text would be read as 100
  // inches.
  unit_ = unit;
  syncDimensionInputs(current);
  applyState();
}

void TemplateEditorScreen::changeSizePreset(LabelSizePreset preset) {
  sizePreset_ = preset;
  // A custom size starts from what the inputs hold: the last preset's size or the last values typed.
  if (preset != LabelSizePreset::custom) syncDimensionInputs(preset.toDimensions(dpmm_));
  applyState();
}

void TemplateEditorScreen::changeDpmm(std::optional<int> dpmm) {
  // dpmm_ always holds a number, so an empty choice is ignored and the last density stays.
  if (!dpmm) return;
  dpmm_ = *dpmm;
  applyState();
}

void TemplateEditorScreen::syncVariablesFromZpl() {
  const QStringList names = TemplateValidator::extractPlaceholders(zplController_->toPlainText());
  QHash<QString, TemplateVariable> byName;
  // If two variables share a name, the later one replaces the earlier one in the hash and is the
  // one kept.
  for (const TemplateVariable& variable : variables_) byName.insert(variable.nome, variable);
  TemplateVariables next;
  // The new list follows the placeholders and their order. With variables nome and preco and the
  // placeholders preco and codigo, preco keeps its type and preview text, codigo is created with
  // defaults, and nome is dropped.
  for (const QString& name : names) {
    const auto found = byName.constFind(name);
    next << (found != byName.constEnd() ? *found : TemplateVariable::create(name));
  }
  variables_ = next;
  applyState();
}

void TemplateEditorScreen::addVariable() {
  variables_ << TemplateVariable::create(QStringLiteral("var_") + QString::number(variables_.size() + 1));
  applyState();
}

void TemplateEditorScreen::removeVariable(int index) {
  // An index outside the list is ignored without a message; the two methods below do the same.
  if (index < 0 || index >= variables_.size()) return;
  variables_.removeAt(index);
  applyState();
}

void TemplateEditorScreen::changeVariableType(int index, VariableType type) {
  if (index < 0 || index >= variables_.size()) return;
  variables_[index] = variables_[index].copyWith(type);
  applyState();
}

void TemplateEditorScreen::changeVariablePreview(int index, const QString& text) {
  if (index < 0 || index >= variables_.size()) return;
  // std::nullopt stands in the type's place, so only the preview text is handed over as a change.
  variables_[index] = variables_[index].copyWith(std::nullopt, text);
  applyState();
}

QCoro::Task<void> TemplateEditorScreen::loadTemplate() {
  if (!templateId_ || loaded_) co_return;
  // Becomes null when the screen is destroyed during a wait. The container pointer, the id and the
  // cells are copied to locals too, so the second read can be started without going through
  // members.
  QPointer<TemplateEditorScreen> self(this);
  cells::Container* container = context_.container;
  const QString id = *templateId_;
  const auto versionCell = templateCurrentVersionProvider(id);
  const auto templateCell = templateProvider(id);
  std::optional<TemplateVersion> version;
  std::optional<LabelTemplate> stored;
  bool versionRead = true;
  try {
    version = co_await container->future(versionCell);
  } catch (...) {
    // The failure is only noted here, because the template itself may still be readable and its
    // name worth showing.
    versionRead = false;
  }
  if (!self) co_return;
  try {
    stored = co_await container->future(templateCell);
  } catch (...) {
    // A failed read leaves the sample content, without a message.
    co_return;
  }
  // `self` is tested first, so no member is read on a destroyed screen. loaded_ is tested again
  // because it may have changed during the waits, and a second load would overwrite what was typed
  // since.
  if (!self || !stored || loaded_) co_return;
  if (!versionRead) {
    // A current version that cannot be read: the template keeps its name, and saving writes a clean version
    // over it from the sample content.
    nameController_->setText(stored->nome);
    nameController_->setCursorPosition(0);
    loaded_ = true;
    applyState();
    co_return;
  }
  // The read succeeded but there is no current version: unlike the failed read above, this leaves
  // the form untouched and loaded_ false.
  if (!version) co_return;
  nameController_->setText(stored->nome);
  nameController_->setCursorPosition(0);  // a long name shows its beginning
  // Setting the text fires textChanged, so showStoredSize() runs once with the old variables_; the
  // applyState() at the end measures again with the stored ones.
  zplController_->setPlainText(version->zplRaw);
  variables_ = version->variaveis;
  sizePreset_ = LabelSizePreset::fromDimensions(version->dimensions);
  dpmm_ = version->dimensions.dpmm;
  // Has to precede applyState(), because dimensions() reads a custom size back from these inputs.
  syncDimensionInputs(version->dimensions);  // in the unit chosen now: loading never changes it
  loaded_ = true;
  applyState();
}

QCoro::Task<void> TemplateEditorScreen::refreshPreview() {
  // One request at a time: the flag is set before the wait, so another click during it returns
  // here.
  if (previewLoading_) co_return;
  QPointer<TemplateEditorScreen> self(this);
  previewLoading_ = true;
  previewFailed_ = false;  // the last picture stays meanwhile
  applyState();
  // This local shared pointer keeps the service alive through the wait, even if the screen that
  // holds previewService_ goes away. A service given to the constructor wins over the
  // application's one.
  std::shared_ptr<LabelaryPreviewService> service =
      previewService_ ? previewService_ : context_.cells().read(labelaryPreviewServiceProvider);
  std::optional<QByteArray> answer;
  try {
    answer =
        co_await service->fetchPreviewFromTemplate(dimensions(), variables_, zplController_->toPlainText());
  } catch (...) {
    // An exception is treated like an empty answer: both end with no picture and previewFailed_
    // set.
    answer.reset();
  }
  if (!self) co_return;
  previewPng_ = answer;  // a failed request drops the last picture
  previewLoading_ = false;
  previewFailed_ = !answer.has_value();
  applyState();
}

QCoro::Task<void> TemplateEditorScreen::save() {
  if (saving_) co_return;
  cells::Container& container = context_.cells();
  const auto user = container.read(auth::currentUserProvider);
  const auto workspace = workspace::activeWorkspaceOf(container.read(workspace::activeWorkspaceProvider));
  // Without a signed-in user or an active workspace nothing is saved. The return comes before
  // saving_ is set, so the button does not stay busy.
  if (!user || !workspace) co_return;

  QPointer<TemplateEditorScreen> self(this);
  // A copy, because the template list must be invalidated after the save even if the screen and
  // its context_ are gone by then.
  const core::AppContext context = context_;
  saving_ = true;
  applyState();

  const std::shared_ptr<TemplateRepository> repository = container.read(templateRepositoryProvider);
  // From here on the save works on copies, so edits made during the wait do not reach it and it
  // needs no member of the screen.
  const QString zpl = zplController_->toPlainText();
  const TemplateVariables variables = variables_;
  const LabelDimensions dims = dimensions();
  const QString nome = nameController_->text();
  const std::optional<QString> templateId = templateId_;

  // The closure is a named local on purpose: a coroutine lambda reaches its captures through the
  // closure object, which must therefore outlive the awaited task. The captured references point
  // to locals of this coroutine, which waits for the task to end.
  const auto save = [&]() -> QCoro::Task<void> {
    if (templateId) {
      co_await repository->editTemplate(*templateId, user->uid, nome, zpl, variables, dims);
    } else {
      co_await repository->createTemplate(workspace->workspace.id, user->uid, nome, zpl, variables, dims);
    }
  };
  const std::optional<QString> failure =
      co_await screenaction::failureOf<TemplateException>(save(), screenaction::saveFailure(kSaveFailed));

  // No failure text means success. The list is invalidated outside the check of `self`, so a user
  // who left the screen early still finds the save in it.
  if (!failure) {
    // The list subscribes again, so it shows the save at once.
    context.cells().invalidate(workspaceTemplatesProvider);
    if (self) {
      context.go(core::AppRoutes::templates);
      widgets::showSnackbar(
          self, templateId ? QStringLiteral("Nova versão salva.") : QStringLiteral("Template criado."));
    }
  } else if (self) {
    widgets::showSnackbar(self, *failure);
  }
  // Checked once more, because the navigation above may have removed the screen. The busy state
  // ends after success and failure alike.
  if (self) {
    self->saving_ = false;
    self->applyState();
  }
}

}  // namespace templates
