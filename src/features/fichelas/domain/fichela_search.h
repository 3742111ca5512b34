#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace fichelas {

// The search of the fichela screens: an empty query (not trimmed) matches everything; otherwise the query
// in lower case must be a plain substring of the lower-cased name, of the lower-cased template name (when
// there is one) or of a tag (tags are stored lower case). Accents and blanks count.
bool fichelaMatchesSearch(const QString& nome, const QString& query, const QStringList& tags,
                          const std::optional<QString>& templateName);

// The same test with the query prepared once, for filtering a whole list on every keystroke.
class FichelaSearch {
 public:
  explicit FichelaSearch(const QString& query);

  bool matches(const QString& nome, const QStringList& tags,
               const std::optional<QString>& templateName) const;

 private:
  bool matchesAll_;
  QString lowered_;
};

}  // namespace fichelas
