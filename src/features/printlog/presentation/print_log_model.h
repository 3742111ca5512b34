#pragma once

// The print log's listed entries as rows. A new list is applied by record id: rows whose record left are
// removed, new ones inserted where they belong and the others kept, so the view's scroll position, current
// row and keyboard focus survive live updates. It holds what the rows show and nothing of how they look, so
// it stands on Qt Core alone.
#include <optional>

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "features/printlog/domain/print_log_items.h"

namespace printlog {

// The fichela line of a row: its name; while the name is on its way a neutral mark, never the stand-in;
// "Fichela" when it has none (deleted, or unreadable).
QString printLogFichelaText(const PrintLogListItem& item);

class PrintLogModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { RecordIdRole = Qt::UserRole + 1, BusyRole };

  explicit PrintLogModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Replaces the items: rows whose record left are removed, new ones inserted where they belong, the others
  // kept (and repainted when their names changed).
  void setItems(const QList<PrintLogListItem>& items);
  const PrintLogListItem& item(int row) const { return items_.at(row); }
  const QList<PrintLogListItem>& items() const { return items_; }
  QModelIndex indexOf(const QString& recordId) const;

  // The record whose reprint runs (its row shows a spinner in place of "Reimprimir").
  void setBusyId(std::optional<QString> id);
  const std::optional<QString>& busyId() const { return busyId_; }

 private:
  QList<PrintLogListItem> items_;
  std::optional<QString> busyId_;
};

}  // namespace printlog
