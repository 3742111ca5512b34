#pragma once

// The rows of the fichelas list: the tag filter chips, one header per template folder and, in an open folder,
// one row per fichela. It holds what the rows show and nothing of how they look, so it stands on Qt Core
// alone. A new list keeps the rows whose kind and id stay (their indexes, and with them the view's current
// row and hover, survive), and a fichela changed in its slot repaints only its row.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_list_logic.h"
#include "features/templates/domain/template_records.h"

namespace fichelas {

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
  void setTemplate(const QString& templateId, std::optional<templates::LabelTemplate> templ);
  // While the list holds only its first fichelas, a folder's count would be wrong: its header says the list
  // is still loading instead. Headers on screen are repainted when this changes.
  void setCountsHeldBack(bool heldBack);
  bool countsHeldBack() const { return countsHeldBack_; }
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
  bool countsHeldBack_ = false;
  bool rowsStale_ = false;  // a folder opened or closed: the rows are built again
  std::map<QString, std::optional<templates::LabelTemplate>> templates_;
  std::vector<Row> rows_;
  QHash<QString, int> headerRows_;  // template id -> its header's row
};

// What a fichela row reads: its name and version, or, for a document that cannot be read, a sentence that
// says so and what can be done.
QString fichelaRowName(const FichelaListItem& item);
QString fichelaRowVersion(const FichelaListItem& item);

}  // namespace fichelas
