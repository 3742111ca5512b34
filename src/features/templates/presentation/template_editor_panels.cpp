#include "features/templates/presentation/template_editor_panels.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/elided_label.h"
#include "shared/widgets/external_link_button.h"
#include "shared/widgets/icons.h"
#include "shared/widgets/whole_value_field.h"

namespace templates {

using theme::AppTheme;

namespace {

QString hex(QRgb rgba) { return AppTheme::color(rgba).name(); }

// The framed box of every editor panel: paper, a thin line-coloured border, corners of radius 8.
void frame(QFrame* panel, const QString& name) {
  panel->setObjectName(name);
  panel->setAttribute(Qt::WA_StyledBackground, true);
  panel->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(name, hex(AppTheme::paper), hex(AppTheme::line)));
}

QLabel* heading(const QString& text) {
  auto* label = new QLabel(text);
  theme::AppTypography::textTheme().titleMedium.applyTo(label);
  return label;
}

// A field with its label above it (sans 12, muted), the look of the application's labelled fields.
QWidget* labelled(const QString& text, QWidget* field, QLabel** labelOut = nullptr, int gap = 4) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(gap);
  auto* label = new QLabel(text);
  theme::AppTypography::sansFont(AppTheme::color(AppTheme::muted), 12).applyTo(label);
  label->setBuddy(field);
  column->addWidget(label);
  column->addWidget(field);
  if (labelOut) *labelOut = label;
  return holder;
}

// The drop-downs cut their texts with an ellipsis instead of growing with them or clipping them.
QComboBox* elidingComboBox() {
  auto* box = new widgets::ElidingComboBox;
  box->setMinimumContentsLength(6);
  return box;
}

// The wheel over a tile's type drop-down scrolls the list of tiles, also while the drop-down has the focus:
// a user scrolling through the variables would otherwise change a type without seeing it. A type is chosen
// with a click or the keys.
class WheelScrollsPage : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    event->ignore();  // offered to the parents, as if the drop-down had not wanted it
    return true;
  }
};

const QString kCompactField = QStringLiteral("padding: 5px 10px; border-radius: 6px; font-size: 12px;");

}  // namespace

// ---- ZPL panel ----

ZplEditorPanel::ZplEditorPanel(QPlainTextEdit* controller, QWidget* parent) : QFrame(parent) {
  frame(this, QStringLiteral("ZplEditorPanel"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 10, 12, 16);
  column->setSpacing(8);

  auto* row = new QHBoxLayout;
  row->addWidget(heading(QStringLiteral("ZPL raw")), 1);
  link_ = widgets::ExternalLinkButton::zplAssistant();
  row->addWidget(link_);
  column->addLayout(row);

  controller->setObjectName(QStringLiteral("zplField"));
  AppTheme::setRole(controller, "code");
  controller->setPlaceholderText(QStringLiteral("Cole ou edite o ZPL aqui…"));
  controller->setLineWrapMode(QPlainTextEdit::NoWrap);
  controller->setStyleSheet(QStringLiteral("font-size: 13px; padding: 8px 10px;"));
  column->addWidget(controller, 1);

  sizeNotice_ = new QLabel;
  sizeNotice_->setObjectName(QStringLiteral("sizeNotice"));
  sizeNotice_->setWordWrap(true);
  sizeNotice_->hide();
  column->addWidget(sizeNotice_);
}

void ZplEditorPanel::setStoredSize(std::int64_t bytes, std::int64_t limit) {
  // Told ahead of "Salvar", while there is still room to shorten the ZPL or drop variables.
  if (bytes * 5 < limit * 4) {
    sizeNotice_->hide();
    return;
  }
  const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
  const QString used = locale.toString((bytes + 1023) / 1024);
  const QString whole = locale.toString(limit / 1024);
  const bool over = bytes > limit;
  sizeNotice_->setText(
      over ? QStringLiteral("Este template ocupa %1 KB e passa do limite de %2 KB por versão: não poderá ser "
                            "salvo. Remova variáveis ou encurte o ZPL.")
                 .arg(used, whole)
           : QStringLiteral("Este template ocupa %1 KB dos %2 KB que uma versão pode ter.").arg(used, whole));
  theme::AppTypography::sansFont(AppTheme::color(over ? AppTheme::error : AppTheme::muted), 12, 400)
      .applyTo(sizeNotice_);
  sizeNotice_->show();
}

// ---- Variable tile ----

VariableEditorTile::VariableEditorTile(TemplateVariable variable, bool allowCodigo, QWidget* parent)
    : QFrame(parent), variable_(std::move(variable)), allowCodigo_(allowCodigo) {
  // Styled by the sheet of the panel's tile column (tileStyleSheet).
  setObjectName(QStringLiteral("VariableEditorTile"));
  setAttribute(Qt::WA_StyledBackground, true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 6, 10);
  column->setSpacing(6);

  head_ = new QGridLayout;
  head_->setHorizontalSpacing(8);
  head_->setVerticalSpacing(6);
  placeholder_ = new QLabel;
  placeholder_->setObjectName(QStringLiteral("variablePlaceholder"));
  placeholder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  theme::AppTypography::monoFont(std::nullopt, 12, 500).applyTo(placeholder_);
  placeholder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  type_ = elidingComboBox();
  type_->setObjectName(QStringLiteral("variableType"));
  for (const VariableType type : VariableType::values()) type_->addItem(type.displayText());
  type_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  type_->installEventFilter(new WheelScrollsPage(type_));
  remove_ = new QToolButton;
  remove_->setObjectName(QStringLiteral("variableRemove"));
  remove_->setIcon(appicons::icon(widgets::AppIcon::Close, AppTheme::color(AppTheme::muted), 16));
  remove_->setIconSize(QSize(16, 16));
  remove_->setCursor(Qt::PointingHandCursor);
  arrangeHead(false);
  column->addLayout(head_);

  preview_ = widgets::takeWholeValues(new QLineEdit);
  preview_->setObjectName(QStringLiteral("variablePreview"));
  preview_->setText(variable_.previewValue);
  column->addWidget(labelled(QStringLiteral("Preview"), preview_, nullptr, 2));

  connect(type_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(VariableType::values().size())) return;
    if (onTypeChanged_) onTypeChanged_(VariableType::values()[index]);
  });
  // Only the user's edits are reported; a text set from a new variable is not one.
  connect(preview_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (onPreviewChanged_) onPreviewChanged_(text);
  });
  connect(remove_, &QToolButton::clicked, this, [this] {
    if (onRemove_) onRemove_();
  });
  present(false);
}

void VariableEditorTile::arrangeHead(bool stacked) {
  stacked_ = stacked;
  for (QWidget* w : {static_cast<QWidget*>(placeholder_), static_cast<QWidget*>(type_),
                     static_cast<QWidget*>(remove_)})
    head_->removeWidget(w);
  for (int c = 0; c < 3; ++c) head_->setColumnStretch(c, 0);
  if (stacked) {
    // Too narrow for the whole placeholder in two fifths of the row: it takes the first line beside the
    // remove button, the type the line below.
    head_->addWidget(placeholder_, 0, 0);
    head_->addWidget(remove_, 0, 1);
    head_->addWidget(type_, 1, 0, 1, 2);
    head_->setColumnStretch(0, 1);
  } else {
    head_->addWidget(placeholder_, 0, 0);
    head_->addWidget(type_, 0, 1);
    head_->addWidget(remove_, 0, 2);
    head_->setColumnStretch(0, 2);
    head_->setColumnStretch(1, 3);
  }
}

bool VariableEditorTile::placeholderFitsBesideType(int tileWidth) const {
  const QMargins m = layout()->contentsMargins();
  const int row = tileWidth - m.left() - m.right() - remove_->sizeHint().width() - 2 * head_->horizontalSpacing();
  const int share = row * 2 / 5;
  return placeholder_->fontMetrics().horizontalAdvance(variable_.placeholder) + 2 <= share;
}

void VariableEditorTile::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  const bool stacked = !placeholderFitsBesideType(width());
  if (stacked != stacked_) arrangeHead(stacked);
}

void VariableEditorTile::setVariable(TemplateVariable variable, bool allowCodigo) {
  const bool nameChanged = variable.nome != variable_.nome;
  variable_ = std::move(variable);
  allowCodigo_ = allowCodigo;
  present(nameChanged);
}

void VariableEditorTile::present(bool nameChanged) {
  if (width() > 0 && nameChanged) {
    const bool stacked = !placeholderFitsBesideType(width());
    if (stacked != stacked_) arrangeHead(stacked);
  }
  placeholder_->setText(variable_.placeholder);
  placeholder_->setToolTip(variable_.placeholder);
  if (auto* model = qobject_cast<QStandardItemModel*>(type_->model())) {
    if (QStandardItem* codigo = model->item(static_cast<int>(VariableType::codigo)))
      codigo->setEnabled(allowCodigo_);
  }
  type_->setCurrentIndex(static_cast<int>(static_cast<VariableType::Value>(variable_.type)));
  if (nameChanged && preview_->text() != variable_.previewValue) preview_->setText(variable_.previewValue);
  preview_->setPlaceholderText(variable_.type == VariableType::codigo
                                   ? QStringLiteral("Ex.: FCH-PREVIEW (gerado na fichela real)")
                                   : QStringLiteral("Valor exibido no preview"));
}

// ---- Configuration panel ----

QString TemplateConfigPanel::tileStyleSheet() {
  // Compact type drop-down: the arrow's own box keeps the text clear of it (a right padding as well would
  // take its width twice, and in a narrow panel "Texto" would no longer fit).
  return QStringLiteral(
             "#VariableEditorTile { background: %1; border: 1px solid %2; border-radius: 8px; }"
             "QComboBox#variableType { padding: 4px 4px 4px 10px; border-radius: 6px; font-size: 12px; }"
             "QComboBox#variableType::drop-down { width: 24px; }"
             "QLineEdit#variablePreview { %3 }")
      .arg(hex(AppTheme::paper), hex(AppTheme::line), kCompactField);
}

TemplateConfigPanel::TemplateConfigPanel(QLineEdit* nameController, QLineEdit* widthController,
                                         QLineEdit* heightController, QWidget* parent)
    : QFrame(parent) {
  frame(this, QStringLiteral("TemplateConfigPanel"));
  // One scrolling column holds the fields and the variable tiles, so that in a low window the tiles get all
  // the height the fields leave (a list scrolling inside the scrolling panel showed one and a half tiles);
  // "Adicionar variável" stays in sight below it.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(1, 1, 1, 1);
  outer->setSpacing(0);
  auto* panelScroll = new QScrollArea;
  panelScroll_ = panelScroll;
  panelScroll->setObjectName(QStringLiteral("configScroll"));
  panelScroll->setWidgetResizable(true);
  panelScroll->setFrameShape(QFrame::NoFrame);
  panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  panelScroll->setStyleSheet(
      QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("configContent"));
  panelScroll->setWidget(content);
  outer->addWidget(panelScroll, 1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(15, 13, 15, 10);
  column->setSpacing(10);

  column->addWidget(heading(QStringLiteral("Template")));
  nameController->setObjectName(QStringLiteral("nameField"));
  column->addWidget(labelled(QStringLiteral("Nome do template"), nameController));

  column->addSpacing(4);
  auto* sizeHeader = new QHBoxLayout;
  // In a narrow panel the heading takes two lines, so that the unit switch keeps its place.
  QLabel* sizeHeading = heading(QStringLiteral("Dimensões da fichela"));
  sizeHeading->setWordWrap(true);
  sizeHeader->addWidget(sizeHeading, 1);
  // Two segments, exactly one selected.
  auto* segments = new QWidget;
  segments->setObjectName(QStringLiteral("unitSwitch"));
  auto* segmentRow = new QHBoxLayout(segments);
  segmentRow->setContentsMargins(0, 0, 0, 0);
  segmentRow->setSpacing(0);
  const QString segmentStyle = QStringLiteral(
      "QPushButton { min-height: 28px; padding: 0 14px; border: 1px solid %1; color: %2; background: %3;"
      " border-radius: 0; %4 }"
      "QPushButton:checked { background: %5; border-color: %6; color: %2; }"
      "QPushButton:hover:!checked { background: rgba(24, 26, 23, 15); }");
  for (const DimensionUnit unit : DimensionUnit::values()) {
    auto* button = new QPushButton(unit.label());
    button->setObjectName(unit == DimensionUnit::mm ? QStringLiteral("unitMm")
                                                    : QStringLiteral("unitInches"));
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    const QString corners =
        unit == DimensionUnit::mm
            ? QStringLiteral("border-top-left-radius: 14px; border-bottom-left-radius: 14px;")
            : QStringLiteral(
                  "border-top-right-radius: 14px; border-bottom-right-radius: 14px;"
                  " border-left: none;");
    button->setStyleSheet(segmentStyle.arg(hex(AppTheme::line), hex(AppTheme::ink), hex(AppTheme::paper),
                                           corners, QStringLiteral("rgba(255, 90, 31, 36)"),
                                           hex(AppTheme::accent)));
    connect(button, &QPushButton::clicked, this, [this, unit] {
      if (unit != values_.unit) {
        if (onChangeDimensionUnit_) onChangeDimensionUnit_(unit);
      }
      // The editor decides what is selected.
      unitButtons_[0]->setChecked(values_.unit == DimensionUnit::mm);
      unitButtons_[1]->setChecked(values_.unit == DimensionUnit::inches);
    });
    unitButtons_[unit == DimensionUnit::mm ? 0 : 1] = button;
    segmentRow->addWidget(button);
  }
  sizeHeader->addWidget(segments);
  column->addLayout(sizeHeader);

  size_ = elidingComboBox();
  size_->setObjectName(QStringLiteral("sizePreset"));
  for (const LabelSizePreset preset : LabelSizePreset::values())
    size_->addItem(preset.labelForUnit(DimensionUnit::mm));
  connect(size_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(LabelSizePreset::values().size())) return;  // an empty choice
    if (onChangeSizePreset_) onChangeSizePreset_(LabelSizePreset::values()[index]);
  });
  column->addWidget(labelled(QStringLiteral("Tamanho"), size_));

  customRow_ = new QWidget;
  customRow_->setObjectName(QStringLiteral("customSizeRow"));
  auto* customLayout = new QHBoxLayout(customRow_);
  customLayout->setContentsMargins(0, 0, 0, 0);
  customLayout->setSpacing(12);
  widthController->setObjectName(QStringLiteral("widthField"));
  heightController->setObjectName(QStringLiteral("heightField"));
  for (QLineEdit* field : {widthController, heightController}) {
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  }
  customLayout->addWidget(labelled(QString(), widthController, &widthLabel_), 1);
  customLayout->addWidget(labelled(QString(), heightController, &heightLabel_), 1);
  column->addWidget(customRow_);

  dpmm_ = elidingComboBox();
  dpmm_->setObjectName(QStringLiteral("dpmm"));
  dpmm_->addItem(QStringLiteral("6 dpmm (152 dpi)"));
  dpmm_->addItem(QStringLiteral("8 dpmm (203 dpi)"));
  dpmm_->addItem(QStringLiteral("12 dpmm (300 dpi)"));
  connect(dpmm_, &QComboBox::activated, this, [this](int index) {
    std::optional<int> value;
    if (index >= 0 && index < 3) value = kDensities[index];
    if (onChangeDpmm_) onChangeDpmm_(value);
  });
  column->addWidget(labelled(QStringLiteral("Densidade (dpmm)"), dpmm_));

  column->addSpacing(4);
  auto* variablesHeader = new QHBoxLayout;
  variablesHeader->addWidget(heading(QStringLiteral("Variáveis")), 1);
  sync_ = new QPushButton(QStringLiteral("Sync ZPL"));
  sync_->setObjectName(QStringLiteral("syncZpl"));
  AppTheme::setButtonVariant(sync_, AppTheme::ButtonVariant::Text);
  sync_->setCursor(Qt::PointingHandCursor);
  connect(sync_, &QPushButton::clicked, this, [this] {
    if (onSyncVariablesFromZpl_) onSyncVariablesFromZpl_();
  });
  variablesHeader->addWidget(sync_);
  column->addLayout(variablesHeader);

  // The tiles, styled by one sheet here rather than one sheet each: with thousands of variables, a sheet per
  // tile is parsed and kept per widget.
  tilesHolder_ = new QWidget;
  tilesHolder_->setObjectName(QStringLiteral("variableTiles"));
  tilesHolder_->setStyleSheet(tileStyleSheet());
  tileColumn_ = new QVBoxLayout(tilesHolder_);
  tileColumn_->setContentsMargins(0, 0, 0, 0);
  tileColumn_->setSpacing(10);
  column->addWidget(tilesHolder_);
  column->addStretch(1);

  add_ = new QPushButton(QStringLiteral("Adicionar variável"));
  add_->setObjectName(QStringLiteral("addVariable"));
  AppTheme::setButtonVariant(add_, AppTheme::ButtonVariant::Outlined);
  add_->setIcon(appicons::icon(widgets::AppIcon::Plus, AppTheme::color(AppTheme::ink), 16));
  add_->setIconSize(QSize(16, 16));
  add_->setCursor(Qt::PointingHandCursor);
  connect(add_, &QPushButton::clicked, this, [this] {
    if (onAddVariable_) onAddVariable_();
  });
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(15, 6, 15, 14);
  footer->addWidget(add_, 1);
  outer->addLayout(footer);

  setValues(values_);
}

QPushButton* TemplateConfigPanel::unitButton(DimensionUnit unit) const {
  return unitButtons_[unit == DimensionUnit::mm ? 0 : 1];
}

void TemplateConfigPanel::setValues(const Values& values) {
  values_ = values;
  unitButtons_[0]->setChecked(values_.unit == DimensionUnit::mm);
  unitButtons_[1]->setChecked(values_.unit == DimensionUnit::inches);

  const auto presets = LabelSizePreset::values();
  for (int i = 0; i < static_cast<int>(presets.size()); ++i) {
    const QString text = presets[i].labelForUnit(values_.unit);
    size_->setItemText(i, text);
    size_->setItemData(i, text, Qt::ToolTipRole);
  }
  size_->setCurrentIndex(static_cast<int>(static_cast<LabelSizePreset::Value>(values_.sizePreset)));

  const QString u = values_.unit == DimensionUnit::mm ? QStringLiteral("mm") : QStringLiteral("pol");
  widthLabel_->setText(QStringLiteral("Largura (") + u + QStringLiteral(")"));
  heightLabel_->setText(QStringLiteral("Altura (") + u + QStringLiteral(")"));
  customRow_->setVisible(values_.sizePreset == LabelSizePreset::custom);

  int dpmmIndex = -1;
  for (int i = 0; i < 3; ++i) {
    if (kDensities[i] == values_.dpmm) dpmmIndex = i;
  }
  dpmm_->setCurrentIndex(dpmmIndex);

  // Tiles are kept by position: the tile at i shows the variable at i.
  int firstCodigo = -1;
  for (int i = 0; i < values_.variables.size(); ++i) {
    if (values_.variables[i].type == VariableType::codigo) {
      firstCodigo = i;
      break;
    }
  }
  const int count = static_cast<int>(values_.variables.size());
  while (static_cast<int>(tiles_.size()) > count) {
    // Later: the tile may be the one whose remove button is reporting the press right now.
    VariableEditorTile* gone = tiles_.back();
    tiles_.pop_back();
    tileColumn_->removeWidget(gone);
    gone->hide();
    gone->deleteLater();
  }
  // New tiles are put in the column while it is hidden and shown with it: a child shown in a visible
  // window lays out every layout up to the window at once, so adding them one by one to the shown column
  // laid out the whole panel (with all the tiles so far) once per tile.
  const bool adding = count > static_cast<int>(tiles_.size());
  QPointer<QWidget> focus;
  int scrolled = 0;
  if (adding && tilesHolder_->isVisible()) {
    if (QWidget* f = QApplication::focusWidget(); f && tilesHolder_->isAncestorOf(f)) focus = f;
    scrolled = panelScroll_->verticalScrollBar()->value();
    tilesHolder_->hide();
  }
  for (int i = 0; i < count; ++i) {
    const bool allowCodigo = firstCodigo < 0 || firstCodigo == i;
    if (i < static_cast<int>(tiles_.size())) {
      tiles_[i]->setVariable(values_.variables[i], allowCodigo);
      continue;
    }
    auto* tile = new VariableEditorTile(values_.variables[i], allowCodigo);
    tile->setOnTypeChanged([this, i](VariableType type) {
      if (onChangeVariableType_) onChangeVariableType_(i, type);
    });
    tile->setOnPreviewChanged([this, i](QString text) {
      if (onChangeVariablePreview_) onChangeVariablePreview_(i, std::move(text));
    });
    tile->setOnRemove([this, i] {
      if (onRemoveVariable_) onRemoveVariable_(i);
    });
    tileColumn_->insertWidget(i, tile);
    tiles_.push_back(tile);
  }
  if (tilesHolder_->isHidden()) {
    tilesHolder_->show();
    panelScroll_->verticalScrollBar()->setValue(scrolled);
    if (focus) focus->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace templates
