#pragma once

// The body of the fichelas screen: the tag filter chips and one folder per template, each with one row per
// fichela. A model of the rows (FichelaRowsModel) and a view that paints them (FichelasFolderList): nothing
// per row is a widget, so the list costs what is on screen, a keystroke of the search only filters the model,
// and a changed fichela repaints its row. Every control of a row is painted and answers the mouse (hover,
// press, tooltip) and the keyboard (arrows between rows and, with left and right, between a row's controls;
// Enter or Space to act).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_list_logic.h"
#include "features/templates/domain/template_records.h"
#include "platform/cells/cells.h"

namespace fichelas {

// What rows and folders call; the screen fills it once.
struct FolderListCallbacks {
  std::function<void(const QString& tag)> onTagTap;
  std::function<void(const FichelaListItem&)> onOpen;
  std::function<void(const FichelaListItem&)> onDuplicate;
  std::function<void(const FichelaListItem&)> onDelete;
  std::function<void(const FichelaListItem&, std::int64_t quantity)> onPrint;
  std::function<void(const QString& fichelaId)> onToggleSelection;
};

// The controls a row is made of. `Tag` comes with the tag's position in the row (or in the filter chips).
enum class RowPart {
  None,
  Header,  // a folder's header: opens or closes it
  Check,   // the check box of selection mode
  Tag,
  Name,  // the name (its tooltip is the full name)
  Edit,
  Duplicate,
  Delete,
  PrintOne,
  Print5,
  Print10,
  Print20,
  More,  // "Outra quantidade"
};

struct PartRef {
  RowPart part = RowPart::None;
  int tag = -1;
  friend bool operator==(const PartRef&, const PartRef&) = default;
};

class FichelaRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class Kind { Tags, Header, Fichela };
  enum Role {
    KindRole = Qt::UserRole + 1,
    IdRole,           // the fichela id (rows) or the template id (headers)
    TemplateIdRole,   // the folder's template id
    VersionTextRole,  // "v3"
    SubtitleRole,     // a header's "2 fichela(s) · template v1"
    TagsRole,         // a row's tags, or the filter chips
    ExpandedRole,     // a header's folder is open
    CheckedRole,      // a row is selected (selection mode)
    PrintingRole,     // a row's print runs
  };

  struct Row {
    Kind kind;
    int folder = -1;  // position in folders()
    int item = -1;    // slot in listIndex().items()
    bool lastInFolder = false;
  };

  explicit FichelaRowsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // What setContent changed.
  enum class Change {
    None,
    Items,  // only the items of some rows: those rows were repainted, the rows stand
    Rows,   // rows came, went or moved: heights and places are to be laid out again
  };
  // The whole content; rows whose kind and id stay are kept (their indexes, current row and hover
  // included), a row whose item changed is repainted.
  Change setContent(std::shared_ptr<const FichelaListIndex> index, QList<VisibleFolder> folders,
                    QStringList tags, std::optional<QString> selectedTag, const QList<int>& changedItems);
  void setRowState(bool selectionMode, QSet<QString> selectedIds, std::optional<QString> printingId);
  void setTemplate(const QString& templateId, std::optional<LabelTemplate> templ);
  void toggleExpanded(const QString& templateId);

  const Row& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
  const FichelaListIndex& listIndex() const { return *index_; }
  const QList<VisibleFolder>& folders() const { return folders_; }
  const FichelaListItem& itemOf(const Row& r) const { return index_->items()[r.item]; }
  const QStringList& filterTags() const { return tags_; }
  const std::optional<QString>& selectedTag() const { return selectedTag_; }
  bool selectionMode() const { return selectionMode_; }
  bool isSelected(const QString& fichelaId) const { return selected_.contains(fichelaId); }
  bool isPrinting(const QString& fichelaId) const { return printingId_ == fichelaId; }
  bool hasPrinting() const { return printingId_.has_value(); }
  bool isExpanded(const QString& templateId) const { return !collapsed_.contains(templateId); }
  QString folderTitle(int folder) const;
  QString folderSubtitle(int folder) const;

  QModelIndex indexOfFichela(const QString& fichelaId) const;
  QModelIndex indexOfFolder(const QString& templateId) const;

 private:
  // What a row shows, kept across changes of the rows: its kind and its fichela or template id.
  struct RowKey {
    Kind kind = Kind::Tags;
    QString id;
  };

  std::vector<Row> buildRows(const QList<VisibleFolder>& folders, bool withTags) const;
  void rebuildHeaderRows();
  RowKey keyOf(const Row& r) const;
  int rowOf(const RowKey& key) const;

  std::shared_ptr<const FichelaListIndex> index_ = std::make_shared<FichelaListIndex>();
  QList<VisibleFolder> folders_;
  QStringList tags_;
  std::optional<QString> selectedTag_;
  bool selectionMode_ = false;
  QSet<QString> selected_;
  std::optional<QString> printingId_;
  QSet<QString> collapsed_;
  bool rowsStale_ = false;  // a folder opened or closed: the rows are built again
  std::map<QString, std::optional<LabelTemplate>> templates_;
  std::vector<Row> rows_;
  QHash<QString, int> headerRows_;  // template id -> its header's row
};

class FichelaRowDelegate;

class FichelasFolderList : public QListView {
  Q_OBJECT

 public:
  FichelasFolderList(cells::Container& container, const FolderListCallbacks& callbacks,
                     QWidget* parent = nullptr);
  ~FichelasFolderList() override;

  // The list as the screen works on it: the index of the merged list, what the search and the tag filter
  // leave of it, the filter chips and the chosen tag. `changedItems`: positions in `index` whose item
  // changed since the last call with the same index (those rows are repainted in place).
  void setContent(std::shared_ptr<const FichelaListIndex> index, QList<VisibleFolder> folders,
                  const QStringList& tags, const std::optional<QString>& selectedTag,
                  const QList<int>& changedItems = {});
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
  void updateGeometries() override;
  void scrollContentsBy(int dx, int dy) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class FichelaRowDelegate;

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
  const FolderListCallbacks& callbacks_;
  FichelaRowsModel* model_;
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
