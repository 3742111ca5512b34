#pragma once

// The template editor's form panels: the ZPL panel, and the configuration panel with one tile per variable.
// They keep no form state of their own (apart from each tile's preview field): the editor owns the text
// fields and the values, hands the panels every change through setValues(), and hears every user action
// through the callbacks, after which it hands the panels the new values.
#include <cstdint>
#include <functional>
#include <vector>

#include <QFrame>
#include <QString>

#include "features/templates/domain/label_dimensions.h"
#include "features/templates/domain/label_size_preset.h"
#include "features/templates/domain/template_variable.h"
#include "features/templates/domain/variable_type.h"

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
namespace widgets {
class ExternalLinkButton;
}  // namespace widgets

namespace templates {

// The raw ZPL, in a framed box: the heading "ZPL raw" with the link to the ZPL-writing assistant, and the
// editor's multi-line ZPL field below it.
class ZplEditorPanel : public QFrame {
  Q_OBJECT

 public:
  // Takes `controller` (the editor's ZPL field) into its layout.
  explicit ZplEditorPanel(QPlainTextEdit* controller, QWidget* parent = nullptr);

  widgets::ExternalLinkButton* linkButton() const { return link_; }

  // What the version being edited would take in the store, in bytes: from four fifths of `limit` on, a
  // line under the field says how much of it is used, and over it that the template cannot be saved.
  void setStoredSize(std::int64_t bytes, std::int64_t limit);
  QLabel* sizeNotice() const { return sizeNotice_; }

 private:
  widgets::ExternalLinkButton* link_;
  QLabel* sizeNotice_;
};

// One variable: its placeholder, its type, a remove button and the preview value field.
class VariableEditorTile : public QFrame {
  Q_OBJECT

 public:
  VariableEditorTile(TemplateVariable variable, bool allowCodigo, QWidget* parent = nullptr);

  void setOnTypeChanged(std::function<void(VariableType)> onTypeChanged) {
    onTypeChanged_ = std::move(onTypeChanged);
  }
  // The whole text, at every edit.
  void setOnPreviewChanged(std::function<void(QString)> onPreviewChanged) {
    onPreviewChanged_ = std::move(onPreviewChanged);
  }
  void setOnRemove(std::function<void()> onRemove) { onRemove_ = std::move(onRemove); }

  // Shows another variable at this place. The preview field takes the new variable's preview value only
  // when its name differs from the previous one's; with the same name it keeps what was typed.
  void setVariable(TemplateVariable variable, bool allowCodigo);

  const TemplateVariable& variable() const { return variable_; }
  // True when the placeholder has the first line to itself and the type sits below it (a narrow tile).
  bool isStacked() const { return stacked_; }
  QComboBox* typeBox() const { return type_; }
  QLineEdit* previewField() const { return preview_; }
  QToolButton* removeButton() const { return remove_; }

 private:
  void present(bool nameChanged);
  void arrangeHead(bool stacked);
  bool placeholderFitsBesideType(int tileWidth) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TemplateVariable variable_;
  bool allowCodigo_;
  std::function<void(VariableType)> onTypeChanged_;
  std::function<void(QString)> onPreviewChanged_;
  std::function<void()> onRemove_;
  QGridLayout* head_;
  bool stacked_ = false;
  QLabel* placeholder_;
  QComboBox* type_;
  QToolButton* remove_;
  QLineEdit* preview_;
};

// The template's name, size, density and variables, in a framed box.
class TemplateConfigPanel : public QFrame {
  Q_OBJECT

 public:
  struct Values {
    TemplateVariables variables;
    LabelSizePreset sizePreset = LabelSizePreset::mm100x150;
    DimensionUnit unit = DimensionUnit::mm;
    int dpmm = 8;
  };

  // Takes the editor's three fields into its layout.
  TemplateConfigPanel(QLineEdit* nameController, QLineEdit* widthController, QLineEdit* heightController,
                      QWidget* parent = nullptr);

  void setOnAddVariable(std::function<void()> fn) { onAddVariable_ = std::move(fn); }
  void setOnRemoveVariable(std::function<void(int)> fn) { onRemoveVariable_ = std::move(fn); }
  void setOnChangeVariableType(std::function<void(int, VariableType)> fn) {
    onChangeVariableType_ = std::move(fn);
  }
  void setOnChangeVariablePreview(std::function<void(int, QString)> fn) {
    onChangeVariablePreview_ = std::move(fn);
  }
  void setOnSyncVariablesFromZpl(std::function<void()> fn) { onSyncVariablesFromZpl_ = std::move(fn); }
  void setOnChangeSizePreset(std::function<void(LabelSizePreset)> fn) { onChangeSizePreset_ = std::move(fn); }
  void setOnChangeDpmm(std::function<void(std::optional<int>)> fn) { onChangeDpmm_ = std::move(fn); }
  void setOnChangeDimensionUnit(std::function<void(DimensionUnit)> fn) {
    onChangeDimensionUnit_ = std::move(fn);
  }

  void setValues(const Values& values);

  QPushButton* unitButton(DimensionUnit unit) const;
  QComboBox* sizeBox() const { return size_; }
  QComboBox* dpmmBox() const { return dpmm_; }
  QWidget* customSizeRow() const { return customRow_; }
  QLabel* widthLabel() const { return widthLabel_; }
  QLabel* heightLabel() const { return heightLabel_; }
  QPushButton* syncButton() const { return sync_; }
  QPushButton* addButton() const { return add_; }
  const std::vector<VariableEditorTile*>& tiles() const { return tiles_; }

  // The sheet of the tile column: one for every tile.
  static QString tileStyleSheet();

  // The densities offered, in menu order.
  static constexpr int kDensities[] = {6, 8, 12};

 private:
  std::function<void()> onAddVariable_;
  std::function<void(int)> onRemoveVariable_;
  std::function<void(int, VariableType)> onChangeVariableType_;
  std::function<void(int, QString)> onChangeVariablePreview_;
  std::function<void()> onSyncVariablesFromZpl_;
  std::function<void(LabelSizePreset)> onChangeSizePreset_;
  std::function<void(std::optional<int>)> onChangeDpmm_;
  std::function<void(DimensionUnit)> onChangeDimensionUnit_;
  Values values_;
  QPushButton* unitButtons_[2];
  QComboBox* size_;
  QWidget* customRow_;
  QLabel* widthLabel_;
  QLabel* heightLabel_;
  QComboBox* dpmm_;
  QPushButton* sync_;
  QScrollArea* panelScroll_;
  QWidget* tilesHolder_;
  QVBoxLayout* tileColumn_;
  std::vector<VariableEditorTile*> tiles_;
  QPushButton* add_;
};

}  // namespace templates
