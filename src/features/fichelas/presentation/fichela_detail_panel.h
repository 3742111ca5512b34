#pragma once

// The editor of one fichela version inside the fichelas screen's editing overlay: the name edited in place,
// the template and its version, the tags, one field per variable of the pinned template version, a preview of
// the values as typed, and the print controls. Saving goes through the screen (`onSave`); the history button
// leaves for the fichela's history page. Wide layout (window 720 or wider): the fields in a 360 column beside
// the print pane; narrow: one scrolling column without the save and history buttons.
//
// The print button prints the fichela's saved current version (never unsaved edits) on the printer chosen in
// the panel's selector, which also becomes the session's printer for later row and bulk prints.
#include <functional>
#include <map>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_navigation.h"
#include "features/templates/domain/template_records.h"
#include "platform/cells/cells.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
namespace impressoras {
class ImpressoraSelector;
}  // namespace impressoras
namespace templates {
class TemplatePreviewPanel;
}  // namespace templates
namespace widgets {
class ElidedLabel;
class BusyButton;
class ProgressRing;
class TagInputField;
}  // namespace widgets

namespace fichelas {

class FichelaDetailPanel : public QWidget {
  Q_OBJECT

 public:
  using SaveCallback = std::function<QCoro::Task<void>(QString nome, ValoresMap valores, QStringList tags)>;
  // Renders the preview of a fichela's values (the rendering service in the product).
  using PreviewFetcher = std::function<QCoro::Task<std::optional<QByteArray>>(
      QString fichelaId, templates::TemplateVersion templateVersion, ValoresMap values,
      templates::TemplateVariables variables, QString versionId)>;

  static constexpr int kWideLayoutMinWidth = 720;

  // `item` carries its current version (the overlay builds the panel only once it has loaded).
  FichelaDetailPanel(cells::Container& container, FichelaListItem item,
                     templates::TemplateVersion templateVersion, QStringList tagSuggestions,
                     Navigate navigate, QWidget* parent = nullptr);
  ~FichelaDetailPanel() override;

  void setOnSave(SaveCallback onSave) { onSave_ = std::move(onSave); }
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }
  void setSaving(bool saving);
  void setTagSuggestions(const QStringList& suggestions);
  // The fichela was deleted elsewhere while open: a notice under the header says so; what was typed stays
  // readable (a save is refused by the store with its own sentence).
  void setDeletedElsewhere(bool deleted);
  // The notice, when shown (else null).
  QLabel* deletedNotice() const;

  // The application's fetcher is the rendering service; tests put one against a local server.
  static void setPreviewFetcher(PreviewFetcher fetcher);

  const FichelaListItem& item() const { return item_; }
  bool isWide() const { return wide_; }
  bool isSaving() const { return saving_; }
  bool isPrinting() const { return printing_; }
  // The values as typed, trimmed, per variable in the template version's order (automatic ones left out).
  ValoresMap currentValores() const;
  QStringList tags() const { return tags_; }
  // What an automatic variable shows (the label code, the current local time); "" for the others.
  QString displayValueForVariable(const templates::TemplateVariable& variable) const;

  QLineEdit* nameField() const { return nome_; }
  QLabel* templateLine() const;
  QToolButton* closeButton() const { return close_; }
  widgets::TagInputField* tagField() const { return tagField_; }
  QLineEdit* valueField(const QString& variableName) const;
  // The read-only box of an automatic variable.
  QLabel* automaticValue(const QString& variableName) const;
  // The captions of the variable fields, in order.
  QStringList fieldCaptions() const;
  widgets::BusyButton* saveButton() const { return save_; }
  QPushButton* historyButton() const { return history_; }
  // The preview of the current layout (compact in the narrow one); replaced when the layout changes.
  templates::TemplatePreviewPanel* preview() const { return preview_; }
  QLineEdit* quantityField() const { return quantity_; }
  QPushButton* printButton() const { return print_; }
  // Holds the printer selector.
  QWidget* printerSlot() const { return printerSlot_; }
  impressoras::ImpressoraSelector* impressoraSelector() const { return selector_; }
  const std::optional<QString>& impressoraId() const { return impressoraId_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void buildHeader(QVBoxLayout* column);
  void buildEditFields();
  void buildPrintControls();
  void initControllers();
  void applyLayout(bool wide);
  void updateBusy();
  void updatePrintLabel();
  void updateClock();
  // Tells the workspace's record of unsaved edits whether this panel holds any.
  void reportUnsaved();
  void showPreview();
  QCoro::Task<void> refreshPreview();
  QCoro::Task<void> handleSave();
  void selectImpressora(std::optional<QString> id);
  QCoro::Task<void> handlePrint();
  void placePreview(bool compact);

  cells::Container& container_;
  FichelaListItem item_;
  templates::TemplateVersion templateVersion_;
  Navigate navigate_;
  SaveCallback onSave_;
  std::function<void()> onClose_;

  // State.
  QStringList tags_;
  std::optional<QString> impressoraId_;
  bool saving_ = false;
  bool deletedElsewhere_ = false;
  // The workspace of the fichela, for the record of unsaved edits.
  std::optional<QString> workspaceId_;
  bool previewLoading_ = false;
  bool previewFailed_ = false;
  bool printing_ = false;
  // A print is past the press and still in its checks: a second press is ignored meanwhile.
  bool printStarting_ = false;
  std::optional<QByteArray> previewPng_;
  bool wide_ = false;
  bool layoutApplied_ = false;

  // Views kept across layouts.
  QLineEdit* nome_;
  QLabel* deletedNotice_ = nullptr;
  widgets::ElidedLabel* templateLine_;
  QToolButton* close_;
  QWidget* editFields_;
  widgets::TagInputField* tagField_;
  QVBoxLayout* variablesColumn_;
  std::map<QString, QLineEdit*> fieldControllers_;
  std::map<QString, QLabel*> automaticValues_;
  QStringList fieldCaptions_;
  widgets::BusyButton* save_;
  QPushButton* history_;
  templates::TemplatePreviewPanel* preview_ = nullptr;
  bool previewCompact_ = false;
  QLabel* printerCaption_;
  QWidget* printerSlot_;
  impressoras::ImpressoraSelector* selector_;
  QWidget* quantityBox_;
  QLineEdit* quantity_;
  QPushButton* print_;
  widgets::ProgressRing* printRing_;
  QWidget* body_ = nullptr;
  QVBoxLayout* column_;
  QPointer<QWidget> watchedWindow_;
  QTimer clock_;
};

}  // namespace fichelas
