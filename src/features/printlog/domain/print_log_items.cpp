/*
 * Joins print log records with name tables to make display rows, and adds up their quantities.
 * Rows keep the order of the records, and an id without a name leaves the field none instead of
 * dropping the row. Both sums use the same saturating addition, so neither can overflow.
 */
#include "features/printlog/domain/print_log_items.h"

#include <limits>

namespace printlog {

namespace {

std::optional<QString> lookUp(const PrintLogNames& names, const QString& id) {
  const auto it = names.constFind(id);
  if (it == names.constEnd()) return std::nullopt;
  return *it;
}

// Stored quantities come from documents anyone in the workspace can write; a sum past the range stays at its
// end instead of wrapping.
std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Two numbers overflow only when they have the same sign, so the sign of b alone tells which end
  // was passed: max + 1 stays at max, min + (-1) stays at min.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

// "abc123xyz" gives "#abc123"; a shorter id such as "ab" is used whole and gives "#ab".
QString printLogReprintRef(const QString& reimpressaoDe) { return QLatin1Char('#') + reimpressaoDe.left(6); }

QList<PrintLogListItem> buildPrintLogListItems(const PrintLogNames& fichelaNames,
                                               const PrintLogNames& impressoraNames,
                                               const QList<PrintLogRecord>& records,
                                               const PrintLogNames& templateNames,
                                               const PrintLogNames& userNames,
                                               const QSet<QString>& pendingFichelas) {
  QList<PrintLogListItem> items;
  items.reserve(records.size());
  for (const PrintLogRecord& record : records) {
    PrintLogListItem item;
    item.record = record;
    item.fichelaName = lookUp(fichelaNames, record.fichelaId);
    // A name already found wins over the pending mark, so a row never has both.
    item.fichelaNamePending = !item.fichelaName && pendingFichelas.contains(record.fichelaId);
    item.templateName = lookUp(templateNames, record.templateId);
    item.impressoraName = lookUp(impressoraNames, record.impressoraId);
    item.userName = lookUp(userNames, record.userId);
    if (record.reimpressaoDe) item.reprintRef = printLogReprintRef(*record.reimpressaoDe);
    items.append(std::move(item));
  }
  return items;
}

std::int64_t sumPrintLogQuantity(const QList<PrintLogRecord>& records) {
  std::int64_t total = 0;
  for (const PrintLogRecord& record : records) total = addSaturating(total, record.quantidade);
  return total;
}

std::vector<std::pair<QString, std::int64_t>> sumQuantityByTemplate(const QList<PrintLogRecord>& records) {
  std::vector<std::pair<QString, std::int64_t>> sums;
  // Maps a template id to its index in sums, because the hash itself has no stable order. Indexes
  // stay valid when the vector grows, which pointers to its elements would not. Quantities A 2, B
  // 5, A 3 give A 5, B 5.
  QHash<QString, std::size_t> position;
  for (const PrintLogRecord& record : records) {
    const auto it = position.constFind(record.templateId);
    if (it == position.constEnd()) {
      position.insert(record.templateId, sums.size());
      sums.emplace_back(record.templateId, record.quantidade);
    } else {
      sums[*it].second = addSaturating(sums[*it].second, record.quantidade);
    }
  }
  return sums;
}

}  // namespace printlog
