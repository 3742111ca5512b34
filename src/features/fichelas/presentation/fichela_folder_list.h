#pragma once

// The body of the fichelas screen: the tag filter chips and one folder per template, each with one row per
// fichela. A model of the rows (FichelaRowsModel, fichela_rows_model.h), where each row's controls are
// (fichela_row_geometry.h), a delegate that paints and measures them (FichelaRowDelegate) and this view:
// nothing per row is a widget, so the list costs what is on screen, a keystroke of the search only filters
// the model, and a changed fichela repaints its row. Every control of a row is painted and answers the mouse
// (hover, press, tooltip) and the keyboard (arrows between rows and, with left and right, between a row's
// controls; Enter or Space to act).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_list_logic.h"
#include "features/fichelas/presentation/fichela_row_parts.h"
#include "features/fichelas/presentation/fichela_rows_model.h"
#include "features/templates/domain/template_records.h"
#include "platform/cells/cells.h"

namespace fichelas {

class FichelaRowDelegate;

class FichelasFolderList : public QListView {
  Q_OBJECT

 public:
  explicit FichelasFolderList(cells::Container& container, QWidget* parent = nullptr);
  ~FichelasFolderList() override;

  // What rows and folders call.
  using ItemCallback = std::function<void(const FichelaListItem&)>;
  void setOnTagTap(std::function<void(const QString& tag)> onTagTap) { onTagTap_ = std::move(onTagTap); }
  void setOnOpen(ItemCallback onOpen) { onOpen_ = std::move(onOpen); }
  void setOnDuplicate(ItemCallback onDuplicate) { onDuplicate_ = std::move(onDuplicate); }
  void setOnDelete(ItemCallback onDelete) { onDelete_ = std::move(onDelete); }
  void setOnPrint(std::function<void(const FichelaListItem&, std::int64_t quantity)> onPrint) {
    onPrint_ = std::move(onPrint);
  }
  void setOnToggleSelection(std::function<void(const QString& fichelaId)> onToggleSelection) {
    onToggleSelection_ = std::move(onToggleSelection);
  }

  // The list as the screen works on it: the index of the merged list, what the search and the tag filter
  // leave of it, the filter chips and the chosen tag. `changedItems`: positions in `index` whose item
  // changed since the last call with the same index (those rows are repainted in place).
  void setContent(std::shared_ptr<const FichelaListIndex> index, QList<VisibleFolder> folders,
                  const QStringList& tags, const std::optional<QString>& selectedTag,
                  const QList<int>& changedItems = {});
  // The list is only its first fichelas (the rest is being read): folder headers hold back their counts.
  void setCountsHeldBack(bool heldBack) { model_->setCountsHeldBack(heldBack); }
  void setRowState(bool selectionMode, const QSet<QString>& selectedIds,
                   const std::optional<QString>& printingId);

  FichelaRowsModel* rows() const { return model_; }

  // Where things are, in the viewport's coordinates (an empty rectangle when not on screen).
  QModelIndex indexOfFichela(const QString& fichelaId) const { return model_->indexOfFichela(fichelaId); }
  QModelIndex indexOfFolder(const QString& templateId) const { return model_->indexOfFolder(templateId); }
  QRect partRect(const QModelIndex& index, PartRef part) const;
  // The part under a point of the viewport.
  std::pair<QModelIndex, PartRef> partAt(const QPoint& point) const;
  // Whether a part takes a press now (the controls of a printing row do not).
  bool isPartEnabled(const QModelIndex& index, PartRef part) const;
  // The tooltip the user gets over a point of the viewport ("" for none).
  QString toolTipAt(const QPoint& point) const;
  // The control the keyboard is on, in the current row.
  PartRef currentPart() const { return keyPart_; }

  // Folders on screen, by their template ids, in order; the fichela ids of a folder's rows, in order.
  QStringList folderIds() const;
  QStringList rowIds(const QString& templateId) const;

 protected:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void doItemsLayout() override;
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class FichelaRowDelegate;

  static constexpr int kLayoutWhenShownFrom = 1000;  // rows
  static constexpr int kBatchedLayoutFrom = 5000;    // rows
  static constexpr int kBatchRows = 2000;

  void activate(const QModelIndex& index, PartRef part);
  void openQuantityMenu(const QString& fichelaId);
  void printById(const QString& fichelaId, std::int64_t quantity);
  // The parts the keyboard walks through in a row, left to right.
  QList<PartRef> keyParts(const QModelIndex& index) const;
  void setHover(const QModelIndex& index, PartRef part);
  void repaintRow(const QModelIndex& index);
  void relayoutKeepingTop();
  void subscribeTemplates();
  void animateRing();

  cells::Container& container_;
  std::function<void(const QString& tag)> onTagTap_;
  ItemCallback onOpen_;
  ItemCallback onDuplicate_;
  ItemCallback onDelete_;
  std::function<void(const FichelaListItem&, std::int64_t quantity)> onPrint_;
  std::function<void(const QString& fichelaId)> onToggleSelection_;
  FichelaRowsModel* model_ = nullptr;
  FichelaRowDelegate* delegate_;
  // Hover, press and keyboard control, by row key (kind and id), so they survive a change of the rows.
  QPersistentModelIndex hoverIndex_;
  PartRef hoverPart_;
  QPersistentModelIndex pressIndex_;
  PartRef pressPart_;
  PartRef keyPart_;
  bool keyboardFocus_ = false;
  QElapsedTimer typeAhead_;  // since the last key of a type-ahead search; invalid before the first
  // Template entries refreshed since the screen opened (each is refreshed the first time it is needed), and
  // the subscriptions to them.
  std::map<QString, cells::Subscription> templateSubscriptions_;
  QTimer ringTimer_;
  int ringAngle_ = 0;
};

}  // namespace fichelas
