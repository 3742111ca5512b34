#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>

#include "features/printlog/domain/print_log_records.h"

namespace printlog {

// One row of the print log with the names looked up; a name is none when its source has no entry for the id
// (deleted, no longer a member, or the source not loaded).
struct PrintLogListItem {
  PrintLogRecord record;
  std::optional<QString> fichelaName;
  // The fichela's name is on its way: the row shows it when it comes, never a stand-in meanwhile.
  bool fichelaNamePending = false;
  std::optional<QString> templateName;
  std::optional<QString> impressoraName;
  std::optional<QString> userName;
  std::optional<QString> reprintRef;  // "#" + the first six characters of `reimpressaoDe`

  friend bool operator==(const PrintLogListItem&, const PrintLogListItem&) = default;
};

// Quantities requested over the listed records, failed attempts and reprints included.
struct PrintLogSummary {
  std::int64_t totalQuantity = 0;
  // Template id -> summed quantity, in the order each id first occurs in the list.
  std::vector<std::pair<QString, std::int64_t>> quantityByTemplate;

  friend bool operator==(const PrintLogSummary&, const PrintLogSummary&) = default;
};

using PrintLogNames = QHash<QString, QString>;  // id -> name

QList<PrintLogListItem> buildPrintLogListItems(const PrintLogNames& fichelaNames,
                                               const PrintLogNames& impressoraNames,
                                               const QList<PrintLogRecord>& records,
                                               const PrintLogNames& templateNames,
                                               const PrintLogNames& userNames,
                                               const QSet<QString>& pendingFichelas = {});

// "#" + the first min(6, length) UTF-16 units of the id.
QString printLogReprintRef(const QString& reimpressaoDe);

std::int64_t sumPrintLogQuantity(const QList<PrintLogRecord>& records);
std::vector<std::pair<QString, std::int64_t>> sumQuantityByTemplate(const QList<PrintLogRecord>& records);

}  // namespace printlog
