#pragma once

#include <initializer_list>
#include <utility>

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/firebase/value.h"

namespace fichelas {

// A map from variable name to value text that keeps its keys in insertion order (the order of the stored
// document, which the value differences follow). Small: lookups are linear.
class ValoresMap {
 public:
  using Entry = std::pair<QString, QString>;

  ValoresMap() = default;
  ValoresMap(std::initializer_list<Entry> entries);

  // The value under `key`, or nullptr.
  const QString* find(const QString& key) const;
  bool contains(const QString& key) const { return find(key) != nullptr; }
  // The value under `key`, "" when absent.
  QString value(const QString& key) const;
  // Replaces an existing key's value in place, else appends.
  void set(const QString& key, QString value);

  qsizetype size() const { return entries_.size(); }
  bool isEmpty() const { return entries_.isEmpty(); }
  const QList<Entry>& entries() const { return entries_; }
  QList<Entry>::const_iterator begin() const { return entries_.begin(); }
  QList<Entry>::const_iterator end() const { return entries_.end(); }
  QStringList keys() const;

  // The stored form: a map of texts in the same order.
  firestore::Map toFirestoreMap() const;

  friend bool operator==(const ValoresMap&, const ValoresMap&) = default;

 private:
  QList<Entry> entries_;
};

}  // namespace fichelas
