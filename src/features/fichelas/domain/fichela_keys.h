#pragma once

#include <cstddef>
#include <functional>
#include <tuple>

#include <QHashFunctions>
#include <QString>

namespace fichelas {

// Keys of the per-fichela state cells. They are values: a key built anew on every rebuild finds the same
// cached entry.
struct FichelaVersionKey {
  QString fichelaId;
  QString versionId;

  friend bool operator==(const FichelaVersionKey&, const FichelaVersionKey&) = default;
  // Cell families keep their entries in an ordered table.
  friend bool operator<(const FichelaVersionKey& a, const FichelaVersionKey& b) {
    return std::tie(a.fichelaId, a.versionId) < std::tie(b.fichelaId, b.versionId);
  }
};

struct FichelaTemplateKey {
  QString fichelaId;
  QString templateId;
  QString versionId;  // the fichela's current version id

  friend bool operator==(const FichelaTemplateKey&, const FichelaTemplateKey&) = default;
  friend bool operator<(const FichelaTemplateKey& a, const FichelaTemplateKey& b) {
    return std::tie(a.fichelaId, a.templateId, a.versionId) <
           std::tie(b.fichelaId, b.templateId, b.versionId);
  }
};

inline size_t qHash(const FichelaVersionKey& k, size_t seed = 0) noexcept {
  return qHashMulti(seed, k.fichelaId, k.versionId);
}

inline size_t qHash(const FichelaTemplateKey& k, size_t seed = 0) noexcept {
  return qHashMulti(seed, k.fichelaId, k.templateId, k.versionId);
}

}  // namespace fichelas

template <>
struct std::hash<fichelas::FichelaVersionKey> {
  std::size_t operator()(const fichelas::FichelaVersionKey& k) const noexcept { return qHash(k); }
};

template <>
struct std::hash<fichelas::FichelaTemplateKey> {
  std::size_t operator()(const fichelas::FichelaTemplateKey& k) const noexcept { return qHash(k); }
};
