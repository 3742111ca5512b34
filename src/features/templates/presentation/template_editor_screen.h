#pragma once

// The screen on which a template is written: its raw ZPL, its variables, the label size (a preset or a
// custom size in millimetres or inches), the print density, and a preview rendered on request. Without a
// template id it creates a template; with one it loads the template's current version, and saving stores a
// new version. The screen owns all form state; its panels report every user action to it.
#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "features/templates/domain/label_dimensions.h"
#include "features/templates/domain/label_size_preset.h"
#include "features/templates/domain/template_variable.h"
#include "shared/core/app_context.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
namespace widgets {
class BusyButton;
class ShellPage;
}  // namespace widgets

namespace templates {

class LabelaryPreviewService;
class TemplatePreviewPanel;

class TemplateConfigPanel;
class ZplEditorPanel;

class TemplateEditorScreen : public QWidget {
  Q_OBJECT

 public:
  // `templateId`: none for "/templates/new". `previewService`: the application's preview service
  // (labelaryPreviewServiceProvider) unless one is given.
  TemplateEditorScreen(const core::AppContext& context, std::optional<QString> templateId,
                       std::shared_ptr<LabelaryPreviewService> previewService = nullptr,
                       QWidget* parent = nullptr);
  ~TemplateEditorScreen() override;

  bool isEditing() const { return templateId_.has_value(); }

  // The ZPL a new template starts with.
  static inline const QString sampleZpl =
      QStringLiteral("^XA\n^FO50,50^A0N,30,30^FD{{nome}}^FS\n^FO50,100^A0N,24,24^FD{{preco}}^FS\n^XZ");

  // The label being edited: the preset's size, or the custom inputs read in the current unit (100 and 150
  // when they cannot be read), at the chosen density.
  LabelDimensions dimensions() const;
  // The text of one inch value for a size input: a whole number when within 0.001 of one, else two decimals.
  static QString formatInchesInput(double inches);

  // What the form shows (read by tests and by the panels' owner).
  const TemplateVariables& variables() const { return variables_; }
  LabelSizePreset sizePreset() const { return sizePreset_; }
  DimensionUnit unit() const { return unit_; }
  int dpmm() const { return dpmm_; }
  bool isLoaded() const { return loaded_; }
  bool isSaving() const { return saving_; }
  bool isPreviewLoading() const { return previewLoading_; }

  widgets::ShellPage* page() const { return page_; }
  QLineEdit* nameField() const { return nameController_; }
  QPlainTextEdit* zplField() const { return zplController_; }
  QLineEdit* widthField() const { return widthController_; }
  QLineEdit* heightField() const { return heightController_; }
  templates::ZplEditorPanel* zplPanel() const { return zplPanel_; }
  templates::TemplateConfigPanel* configPanel() const { return configPanel_; }
  TemplatePreviewPanel* previewPanel() const { return previewPanel_; }
  widgets::BusyButton* saveButton() const { return save_; }
  QPushButton* historyButton() const { return history_; }

 private:
  // Hands every view the current state: the screen's one way of changing what is shown.
  void applyState();
  // Tells how much of one stored version the ZPL and variables take, once that matters.
  void showStoredSize();

  QCoro::Task<void> loadTemplate();
  void syncDimensionInputs(const LabelDimensions& dimensions);
  void changeDimensionUnit(DimensionUnit unit);
  void changeSizePreset(LabelSizePreset preset);
  void changeDpmm(std::optional<int> dpmm);
  void syncVariablesFromZpl();
  void addVariable();
  void removeVariable(int index);
  void changeVariableType(int index, VariableType type);
  void changeVariablePreview(int index, const QString& text);
  QCoro::Task<void> refreshPreview();
  QCoro::Task<void> save();

  core::AppContext context_;
  std::optional<QString> templateId_;
  std::shared_ptr<LabelaryPreviewService> previewService_;

  QLineEdit* nameController_;
  QPlainTextEdit* zplController_;
  QLineEdit* widthController_;
  QLineEdit* heightController_;
  TemplateVariables variables_;
  bool loaded_ = false;
  bool saving_ = false;
  bool previewLoading_ = false;
  bool previewFailed_ = false;
  LabelSizePreset sizePreset_ = LabelSizePreset::mm100x150;
  DimensionUnit unit_ = DimensionUnit::mm;
  int dpmm_ = 8;
  std::optional<QByteArray> previewPng_;

  widgets::ShellPage* page_;
  templates::ZplEditorPanel* zplPanel_;
  templates::TemplateConfigPanel* configPanel_;
  TemplatePreviewPanel* previewPanel_;
  widgets::BusyButton* save_;
  QPushButton* history_ = nullptr;
};

}  // namespace templates
