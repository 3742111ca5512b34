#pragma once

// The rows of a small list kept by key across updates: a row whose key stays is only updated, so its focus,
// hover and half-typed state survive a refresh; a new key gets a new row; the row of a key that is gone is
// retired. The big lists paint their rows instead (a model and a delegate); this is for lists of a screenful.
#include <map>

#include <QBoxLayout>
#include <QLayout>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

namespace keyedrows {

// Takes `widget` out of whichever layout of its parent holds it (nested layouts included).
inline bool takeOutOfLayout(QLayout* layout, QWidget* widget) {
  if (!layout) return false;
  if (layout->indexOf(widget) >= 0) {
    layout->removeWidget(widget);
    return true;
  }
  for (int i = 0; i < layout->count(); ++i) {
    if (takeOutOfLayout(layout->itemAt(i)->layout(), widget)) return true;
  }
  return false;
}

// Puts `rows` first in `layout`, in that order (a row already in place stays where it is).
template <typename Row>
void placeAtTop(QBoxLayout* layout, const QList<Row*>& rows) {
  for (int i = 0; i < rows.size(); ++i) {
    const int at = layout->indexOf(rows[i]);
    if (at == i) continue;
    if (at >= 0) layout->removeWidget(rows[i]);
    layout->insertWidget(i, rows[i]);
  }
}

}  // namespace keyedrows

namespace widgets {

template <typename Row>
class KeyedRows {
 public:
  // How a row whose key is gone leaves. Later: hidden and out of its layout at once, deleted once the event
  // loop is back, since the press that led to the update may be reporting from inside that row. Now: deleted
  // at once (rows that nothing inside can have started the update from).
  enum class Retire { Later, Now };

  explicit KeyedRows(Retire retire = Retire::Later) : retire_(retire) {}
  KeyedRows(const KeyedRows&) = delete;
  KeyedRows& operator=(const KeyedRows&) = delete;

  // Retires the rows whose key is not in `items`, makes the missing ones with `make(item)`, hands every row
  // its item with `update(row, item)` and returns the rows in the items' order. A repeated key shows once,
  // at its first place.
  template <typename Item, typename KeyOf, typename Make, typename Update>
  QList<Row*> sync(const QList<Item>& items, KeyOf keyOf, Make make, Update update) {
    QSet<QString> keys;
    for (const Item& item : items) keys.insert(keyOf(item));
    for (auto it = rows_.begin(); it != rows_.end();) {
      if (keys.contains(it->first)) {
        ++it;
        continue;
      }
      retire(it->second);
      it = rows_.erase(it);
    }
    QList<Row*> order;
    QSet<QString> placed;
    for (const Item& item : items) {
      const QString key = keyOf(item);
      if (placed.contains(key)) continue;
      placed.insert(key);
      Row*& row = rows_[key];
      if (!row) row = make(item);
      update(row, item);
      order.append(row);
    }
    return order;
  }

  Row* find(const QString& key) const {
    const auto it = rows_.find(key);
    return it == rows_.end() ? nullptr : it->second;
  }
  // The key of `row`; empty when it is not one of these rows.
  QString keyOf(const QWidget* row) const {
    for (const auto& [key, r] : rows_) {
      if (r == row) return key;
    }
    return {};
  }
  const std::map<QString, Row*>& byKey() const { return rows_; }
  // Forgets every row without touching it: for when they went away with the widget that held them.
  void forget() { rows_.clear(); }

 private:
  void retire(Row* row) {
    if (retire_ == Retire::Now) {
      delete row;
      return;
    }
    row->hide();
    if (QWidget* holder = row->parentWidget()) keyedrows::takeOutOfLayout(holder->layout(), row);
    row->deleteLater();
  }

  Retire retire_;
  std::map<QString, Row*> rows_;
};

}  // namespace widgets
