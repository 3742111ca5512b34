#pragma once

#include <cstddef>
#include <functional>

#include <QHashFunctions>
#include <QString>

// Keys of the per-fichela state cells. They are values: a key built anew on every rebuild finds the same
// cached entry.
struct FichelaVersionKey {
  QString fichelaId;
  QString versionId;

  friend bool operator==(const FichelaVersionKey&, const FichelaVersionKey&) = default;
};

struct FichelaTemplateKey {
  QString fichelaId;
  QString templateId;
  QString versionId;  // the fichela's current version id

  friend bool operator==(const FichelaTemplateKey&, const FichelaTemplateKey&) = default;
};

inline size_t qHash(const FichelaVersionKey& k, size_t seed = 0) noexcept {
  return qHashMulti(seed, k.fichelaId, k.versionId);
}

inline size_t qHash(const FichelaTemplateKey& k, size_t seed = 0) noexcept {
  return qHashMulti(seed, k.fichelaId, k.templateId, k.versionId);
}

template <>
struct std::hash<FichelaVersionKey> {
  std::size_t operator()(const FichelaVersionKey& k) const noexcept { return qHash(k); }
};

template <>
struct std::hash<FichelaTemplateKey> {
  std::size_t operator()(const FichelaTemplateKey& k) const noexcept { return qHash(k); }
};
