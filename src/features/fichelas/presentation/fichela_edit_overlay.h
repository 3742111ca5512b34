#pragma once

// The editing layer of the fichelas screen: a scrim over the body (a press on it closes) and, centred, a card
// holding the detail panel of one fichela once its current version and pinned template version have loaded.
#include <functional>
#include <optional>

#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_detail_panel.h"
#include "features/fichelas/presentation/fichela_navigation.h"
#include "features/templates/domain/template_records.h"
#include "platform/cells/async_value.h"
#include "platform/cells/cells.h"

class QFrame;
class QLabel;
class QPushButton;
class QStackedLayout;
namespace widgets {
class ProgressRing;
}  // namespace widgets

namespace fichelas {

// The overlay's content: watches the fichela's template, its current version and the pinned template version.
class FichelaEditPanel : public QWidget {
  Q_OBJECT

 public:
  FichelaEditPanel(cells::Container& container, Navigate navigate, QWidget* parent = nullptr);

  void setItem(const FichelaListItem& item);
  // Drops the fichela and its panel (the overlay closed): unsaved edits go, and a print that is still
  // running finds its panel gone and shows nothing.
  void clear();
  void setSaving(bool saving);
  // The fichela was deleted elsewhere while open: the panel says so and no longer saves.
  void setDeletedElsewhere(bool deleted);
  void setTagSuggestions(const QStringList& suggestions);
  void setOnSave(FichelaDetailPanel::SaveCallback onSave) { onSave_ = std::move(onSave); }
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  // The detail panel when shown, else null.
  FichelaDetailPanel* detailPanel() const { return panel_; }
  // The message of the failure layout ("" when not shown).
  QString message() const;
  QPushButton* closeButton() const { return close_; }
  bool isLoading() const;

 private:
  void rebuild();

  cells::Container& container_;
  Navigate navigate_;
  FichelaDetailPanel::SaveCallback onSave_;
  std::function<void()> onClose_;
  std::optional<FichelaListItem> item_;
  bool saving_ = false;
  bool deletedElsewhere_ = false;
  QStringList suggestions_;
  QObject* subscriptions_ = nullptr;
  cells::AsyncValue<std::optional<templates::LabelTemplate>> template_;
  cells::AsyncValue<std::optional<FichelaVersion>> version_;
  cells::AsyncValue<std::optional<templates::TemplateVersion>> templateVersion_;
  QStackedLayout* stack_;
  QWidget* loading_;
  QWidget* failure_;
  QLabel* failureText_;
  QPushButton* close_;
  QPointer<FichelaDetailPanel> panel_;
  QString panelIdentity_;
};

// Scrim and card. Sized against the window: 92 % of its width within 480..1080 and 90 % of its height within
// 420..900, never larger than the body it covers.
class FichelaEditOverlay : public QWidget {
  Q_OBJECT

 public:
  FichelaEditOverlay(cells::Container& container, Navigate navigate, QWidget* parent);

  FichelaEditPanel* content() const { return content_; }
  QFrame* card() const { return card_; }
  void setOnScrimTap(std::function<void()> onTap) { onScrimTap_ = std::move(onTap); }
  static QSize cardSize(QSize window, QSize body);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(class QMouseEvent* event) override;
  void keyPressEvent(class QKeyEvent* event) override;
  void resizeEvent(class QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(class QShowEvent* event) override;

 private:
  void place();

  QFrame* card_;
  FichelaEditPanel* content_;
  QImage shadow_;
  QSize shadowSize_;
  std::function<void()> onScrimTap_;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace fichelas
