/*
 * Keeps name and text pairs in one list, where linear scans find a key and every write goes
 * through set, so keys stay unique and in insertion order.
 */
#include "features/fichelas/domain/valores_map.h"

namespace fichelas {

ValoresMap::ValoresMap(std::initializer_list<Entry> entries) {
  for (const auto& e : entries) set(e.first, e.second);
}

// The pointer leads into entries_, so a later set, which may append and move the list, can leave
// it dangling.
const QString* ValoresMap::find(const QString& key) const {
  for (const auto& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

QString ValoresMap::value(const QString& key) const {
  const QString* v = find(key);
  return v ? *v : QString();
}

void ValoresMap::set(const QString& key, QString value) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.append(Entry(key, std::move(value)));
}

QStringList ValoresMap::keys() const {
  QStringList out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out << e.first;
  return out;
}

firestore::Map ValoresMap::toFirestoreMap() const {
  firestore::Map m;
  for (const auto& e : entries_) m.set(e.first, e.second);
  return m;
}

}  // namespace fichelas
