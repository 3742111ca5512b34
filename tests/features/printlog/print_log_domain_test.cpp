/*
 * Checks the print log's plain rules without a backend: reading stored documents into records,
 * copying and applying filters, joining names onto records, and summing quantities. Small builders
 * make documents and records with sound values, and each test changes just the part it is about.
 * Times are built in the machine's local zone, because filter days are local days.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "features/printlog/domain/print_log_filters.h"
#include "features/printlog/domain/print_log_items.h"
#include "features/printlog/domain/print_log_records.h"
#include "platform/firebase/timestamp_range.h"

namespace {

// Local time, as parsed records have, so that the day borders in the filter tests hold in whatever
// zone the machine uses.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

// Fills only what filters and sums look at. Tests that need the fichela, printer, status or
// reprint reference set them afterwards.
printlog::PrintLogRecord record(const QString& id, const QString& user, const QString& templ,
                                const QDateTime& at, std::int64_t quantidade = 1) {
  printlog::PrintLogRecord r;
  r.id = id;
  r.workspaceId = "w1";
  r.userId = user;
  r.templateId = templ;
  r.timestamp = at;
  r.quantidade = quantidade;
  return r;
}

// Keeps the order, so a comparison checks the sequence of the records as well as which ones are
// there.
QStringList idsOf(const QList<printlog::PrintLogRecord>& records) {
  QStringList ids;
  for (const auto& r : records) ids << r.id;
  return ids;
}

// The id is set on the snapshot and not among the data, which is where a parsed record's id comes
// from.
firestore::DocumentSnapshot logDoc(firestore::Map data) {
  firestore::DocumentSnapshot d;
  d.id = "log1";
  d.path = "print_log/log1";
  d.exists = true;
  d.data = std::move(data);
  return d;
}

// Holds the ten required keys and neither optional one, motivo_falha or reimpressao_de. Removing a
// key therefore has to make the parse fail, and the map as it stands has to parse.
firestore::Map validData() {
  return {{"workspace_id", "w1"},
          {"user_id", "u1"},
          {"timestamp", firestore::Timestamp{1'773'000'000, 5'000'000}},
          {"fichela_id", "f1"},
          {"fichela_version_id", "fv1"},
          {"template_id", "t1"},
          {"template_version_id", "tv1"},
          {"impressora_id", "i1"},
          {"quantidade", 3},
          {"status", "sucesso"}};
}

TEST(PrintLogStatus, StoredTextsAndLenientParse) {
  EXPECT_EQ(printlog::PrintLogStatus(printlog::PrintLogStatus::sucesso).storedValue(), "sucesso");
  EXPECT_EQ(printlog::PrintLogStatus(printlog::PrintLogStatus::falha).storedValue(), "falha");
  EXPECT_EQ(printlog::PrintLogStatus::fromString("sucesso"), printlog::PrintLogStatus::sucesso);
  // Only the exact lower-case text counts as success. Another case, a leading space or an unknown
  // word reads as a failure, so a doubtful record is not shown as printed.
  for (const char* other : {"falha", "Sucesso", "SUCESSO", "", " sucesso", "ok"})
    EXPECT_EQ(printlog::PrintLogStatus::fromString(other), printlog::PrintLogStatus::falha) << other;
}

TEST(PrintLogRecordParse, ReadsEveryKey) {
  firestore::Map data = validData();
  data.set("motivo_falha", "Impressora não encontrada");
  data.set("reimpressao_de", "first");
  const printlog::PrintLogRecord r = printlog::PrintLogRecord::fromFirestore(logDoc(data));
  EXPECT_EQ(r.id, "log1");
  EXPECT_EQ(r.workspaceId, "w1");
  EXPECT_EQ(r.userId, "u1");
  EXPECT_EQ(r.fichelaId, "f1");
  EXPECT_EQ(r.fichelaVersionId, "fv1");
  EXPECT_EQ(r.templateId, "t1");
  EXPECT_EQ(r.templateVersionId, "tv1");
  EXPECT_EQ(r.impressoraId, "i1");
  EXPECT_EQ(r.quantidade, 3);
  EXPECT_EQ(r.status, printlog::PrintLogStatus::sucesso);
  EXPECT_EQ(r.timestamp.timeSpec(), Qt::LocalTime);
  // 1,773,000,000 seconds and 5,000,000 nanoseconds, which are 5 milliseconds, give
  // 1,773,000,000,005 milliseconds.
  EXPECT_EQ(r.timestamp.toMSecsSinceEpoch(), 1'773'000'000'005LL);
  EXPECT_EQ(r.motivoFalha, QString("Impressora não encontrada"));
  EXPECT_EQ(r.reimpressaoDe, QString("first"));

  // Without the optional keys the fields are nullopt, not empty texts.
  const printlog::PrintLogRecord bare = printlog::PrintLogRecord::fromFirestore(logDoc(validData()));
  EXPECT_EQ(bare.motivoFalha, std::nullopt);
  EXPECT_EQ(bare.reimpressaoDe, std::nullopt);
}

TEST(PrintLogRecordParse, QuantityAndStatusVariants) {
  struct Case {
    firestore::Value quantidade;
    std::int64_t expected;
  };
  // A quantity stored as a double is cut toward zero: 2.7 gives 2 and -2.7 gives -2, where
  // rounding down would give -3.
  for (const Case& c : {Case{3.0, 3}, Case{2.7, 2}, Case{-2.7, -2}, Case{0, 0}}) {
    firestore::Map data = validData();
    data.set("quantidade", c.quantidade);
    EXPECT_EQ(printlog::PrintLogRecord::fromFirestore(logDoc(data)).quantidade, c.expected)
        << debugString(c.quantidade).toStdString();
  }
  // An unknown status text is accepted and read as a failure; a status that is not text at all is
  // refused, as a later test shows.
  firestore::Map odd = validData();
  odd.set("status", "impresso");
  EXPECT_EQ(printlog::PrintLogRecord::fromFirestore(logDoc(odd)).status, printlog::PrintLogStatus::falha);
  // An optional key holding null counts as absent, while null under a required key such as user_id
  // is refused.
  odd.set("motivo_falha", nullptr);
  EXPECT_EQ(printlog::PrintLogRecord::fromFirestore(logDoc(odd)).motivoFalha, std::nullopt);
}

// The first and last instants that may be stored have to parse. The 999,999,999 nanoseconds are
// cut to 999 milliseconds; rounding up would carry the time into the year 10000.
TEST(PrintLogRecordParse, TimesAtBothEndsOfTheStoredRangeRead) {
  const struct {
    firestore::Timestamp stored;
    QDateTime utc;
  } cases[] = {
      {{firestore::kMinTimestampSeconds, 0}, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)},
      {{firestore::kMaxTimestampSeconds, 999'999'999},
       QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)},
  };
  for (const auto& c : cases) {
    firestore::Map data = validData();
    data.set("timestamp", c.stored);
    // Compared in UTC because the parsed time is local, and its date near these ends may differ
    // with the machine's zone.
    EXPECT_EQ(printlog::PrintLogRecord::fromFirestore(logDoc(data)).timestamp.toUTC(), c.utc);
  }
}

TEST(PrintLogRecordParse, RejectsMissingOrMistypedKeys) {
  const char* required[] = {"workspace_id",       "user_id",     "timestamp",           "fichela_id",
                            "fichela_version_id", "template_id", "template_version_id", "impressora_id",
                            "quantidade",         "status"};
  for (const char* key : required) {
    // A fresh map each time, so exactly one key is missing and the failure can only be about that
    // key.
    firestore::Map data = validData();
    data.remove(key);
    EXPECT_THROW(printlog::PrintLogRecord::fromFirestore(logDoc(data)), firestore::TypeError) << key;
  }
  struct Bad {
    const char* key;
    firestore::Value value;
  };
  // Neither infinity nor 1e300 fits a 64-bit integer, and converting such a double is undefined in
  // C++, so the parse has to refuse them before it converts.
  const double inf = std::numeric_limits<double>::infinity();
  // The optional keys appear here too: they may be absent or null, but a value of the wrong type
  // is still an error. The last time is one second before the earliest that the range test
  // accepts.
  for (const Bad& b : {Bad{"status", 1}, Bad{"timestamp", nullptr}, Bad{"timestamp", "2026-03-10"},
                       Bad{"quantidade", "3"}, Bad{"quantidade", inf}, Bad{"quantidade", 1e300},
                       Bad{"user_id", nullptr}, Bad{"motivo_falha", 5}, Bad{"reimpressao_de", true},
                       // Times outside the years 1 to 9999 (found by fuzzing: converting them overflowed).
                       Bad{"timestamp", firestore::Timestamp{std::numeric_limits<std::int64_t>::max(), 0}},
                       Bad{"timestamp", firestore::Timestamp{firestore::kMinTimestampSeconds - 1, 0}}}) {
    firestore::Map data = validData();
    data.set(b.key, b.value);
    EXPECT_THROW(printlog::PrintLogRecord::fromFirestore(logDoc(data)), firestore::TypeError) << b.key;
  }
  // A snapshot with an id and a path but no data: it is refused with the same error type instead
  // of giving an empty record.
  firestore::DocumentSnapshot missing;
  missing.id = "x";
  missing.path = "print_log/x";
  EXPECT_THROW(printlog::PrintLogRecord::fromFirestore(missing), firestore::TypeError);
}

TEST(PrintLogFiltersCopy, GivenValuesReplaceClearFlagsWin) {
  printlog::PrintLogFilters f;
  f.userId = "u1";
  f.templateId = "t1";
  f.startDate = local(2026, 3, 1);
  f.endDate = local(2026, 3, 10);

  // No changes given means that each field keeps its value.
  const printlog::PrintLogFilters same = f.copyWith({});
  EXPECT_EQ(same.userId, QString("u1"));
  EXPECT_EQ(same.templateId, QString("t1"));
  EXPECT_EQ(same.startDate, f.startDate);
  EXPECT_EQ(same.endDate, f.endDate);

  // The user is both given and cleared, and the clear flag wins. The template is only given, so it
  // replaces "t1" with "t2".
  printlog::PrintLogFilters::Changes both;
  both.userId = "u2";
  both.clearUserId = true;
  both.templateId = "t2";
  const printlog::PrintLogFilters cleared = f.copyWith(both);
  EXPECT_EQ(cleared.userId, std::nullopt);
  EXPECT_EQ(cleared.templateId, QString("t2"));

  // New dates replace the old ones and the template is cleared, while the user, not mentioned,
  // stays "u1".
  printlog::PrintLogFilters::Changes period;
  period.startDate = local(2026, 4, 1);
  period.endDate = local(2026, 4, 2);
  period.clearTemplateId = true;
  const printlog::PrintLogFilters moved = f.copyWith(period);
  EXPECT_EQ(moved.userId, QString("u1"));
  EXPECT_EQ(moved.templateId, std::nullopt);
  EXPECT_EQ(moved.startDate, local(2026, 4, 1));
  EXPECT_EQ(moved.endDate, local(2026, 4, 2));

  const printlog::PrintLogFilters& empty = printlog::PrintLogFilters::empty();
  // The addresses are compared: empty() hands out one shared object, not a new one per call.
  EXPECT_EQ(&empty, &printlog::PrintLogFilters::empty());
  EXPECT_FALSE(empty.userId || empty.templateId || empty.startDate || empty.endDate);
}

TEST(PrintLogFiltersApply, EveryFilterAndTheWholeEndDay) {
  // The times sit on both sides of each border of 10 March: "d" is its last millisecond before,
  // "c" its first instant, "b" its last millisecond and "a" the first instant after. A border off
  // by one millisecond would change an expected list.
  const QList<printlog::PrintLogRecord> records{
      record("a", "u1", "t1", local(2026, 3, 11, 0, 0, 0, 0)),
      record("b", "u1", "t2", local(2026, 3, 10, 23, 59, 59, 999)),
      record("c", "u2", "t1", local(2026, 3, 10, 0, 0, 0, 0)),
      record("d", "u1", "t1", local(2026, 3, 9, 23, 59, 59, 999)),
  };
  struct Case {
    const char* name;
    std::optional<QString> user;
    std::optional<QString> templ;
    std::optional<QDateTime> start;
    std::optional<QDateTime> end;
    QStringList expected;
  };
  // Empty braces mean that the filter is not set. An end of 10 March at 8:30 is stretched to
  // 23:59:59.999, so "b" stays and only "a" falls out; the start is compared as the exact instant
  // given.
  const Case cases[] = {
      {"none", {}, {}, {}, {}, {"a", "b", "c", "d"}},
      {"user", "u1", {}, {}, {}, {"a", "b", "d"}},
      {"template", {}, "t1", {}, {}, {"a", "c", "d"}},
      {"user and template", "u1", "t1", {}, {}, {"a", "d"}},
      {"start instant itself passes", {}, {}, local(2026, 3, 10), {}, {"a", "b", "c"}},
      {"end keeps its whole day", {}, {}, {}, local(2026, 3, 10), {"b", "c", "d"}},
      {"end time of day is ignored", {}, {}, {}, local(2026, 3, 10, 8, 30), {"b", "c", "d"}},
      {"one day", {}, {}, local(2026, 3, 10), local(2026, 3, 10), {"b", "c"}},
      {"nothing matches", "u3", {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    printlog::PrintLogFilters f;
    f.userId = c.user;
    f.templateId = c.templ;
    f.startDate = c.start;
    f.endDate = c.end;
    EXPECT_EQ(idsOf(printlog::applyPrintLogFilters(records, f)), c.expected) << c.name;
  }
  // The hour given, 15:00, plays no part; only the date does.
  EXPECT_EQ(printlog::endOfFilterDay(local(2026, 3, 10, 15)), local(2026, 3, 10, 23, 59, 59, 999));
}

TEST(PrintLogItems, NamesAreLookedUpAndMissingOnesStayNone) {
  printlog::PrintLogRecord first = record("r1", "u1", "t1", local(2026, 3, 10));
  first.fichelaId = "f1";
  first.impressoraId = "i1";
  printlog::PrintLogRecord gone = record("r2", "ghost", "t-gone", local(2026, 3, 9));
  gone.fichelaId = "f-gone";
  gone.impressoraId = "i-gone";
  gone.reimpressaoDe = "abcdefghij";
  // A copy of the first record, so its names resolve as well; it differs in its id and in a
  // reprint reference shorter than six characters.
  printlog::PrintLogRecord shortRef = first;
  shortRef.id = "r3";
  shortRef.reimpressaoDe = "abc";

  // The name maps go from id to name. A record whose ids are missing from them is still listed, in
  // its place, with nullopt for each name.
  const auto items =
      printlog::buildPrintLogListItems({{"f1", "Fichela 1"}}, {{"i1", "Zebra"}}, {first, gone, shortRef},
                                       {{"t1", "Etiqueta"}}, {{"u1", "Ana"}});
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0].record, first);
  EXPECT_EQ(items[0].fichelaName, QString("Fichela 1"));
  EXPECT_EQ(items[0].templateName, QString("Etiqueta"));
  EXPECT_EQ(items[0].impressoraName, QString("Zebra"));
  EXPECT_EQ(items[0].userName, QString("Ana"));
  EXPECT_EQ(items[0].reprintRef, std::nullopt);
  EXPECT_EQ(items[1].fichelaName, std::nullopt);
  EXPECT_EQ(items[1].templateName, std::nullopt);
  EXPECT_EQ(items[1].impressoraName, std::nullopt);
  EXPECT_EQ(items[1].userName, std::nullopt);
  // The reference takes at most six characters of the id: "abcdefghij" becomes "#abcdef", and
  // "abc" is used whole as "#abc".
  EXPECT_EQ(items[1].reprintRef, QString("#abcdef"));
  EXPECT_EQ(items[2].reprintRef, QString("#abc"));
}

TEST(PrintLogSums, TotalsCountEveryStatusAndKeepFirstOccurrenceOrder) {
  auto r = [](const QString& templ, std::int64_t q, printlog::PrintLogStatus s) {
    printlog::PrintLogRecord x = record("x", "u", templ, local(2026, 3, 10), q);
    x.status = s;
    return x;
  };
  const QList<printlog::PrintLogRecord> list{
      r("T", 5, printlog::PrintLogStatus::sucesso), r("S", 4, printlog::PrintLogStatus::sucesso),
      r("T", 2, printlog::PrintLogStatus::falha), r("T", 1, printlog::PrintLogStatus::sucesso)};
  // 5 + 4 + 2 + 1 = 12, with the failed 2 counted in.
  EXPECT_EQ(printlog::sumPrintLogQuantity(list), 12);
  // T has 5 + 2 + 1 = 8 and S has 4. The pairs are in a vector, so their order is checked: T comes
  // first because it is met first, whereas sorting by id would put S ahead.
  const std::vector<std::pair<QString, std::int64_t>> expected{{"T", 8}, {"S", 4}};
  EXPECT_EQ(printlog::sumQuantityByTemplate(list), expected);
  EXPECT_EQ(printlog::sumPrintLogQuantity({}), 0);
  EXPECT_TRUE(printlog::sumQuantityByTemplate({}).empty());

  // Stored counts are outside input: a sum past the range stops at its end.
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  // Adding 5 to the largest 64-bit value would overflow, which is undefined for signed integers,
  // so the sum stays at that largest value.
  EXPECT_EQ(printlog::sumPrintLogQuantity({r("T", big, printlog::PrintLogStatus::sucesso),
                                           r("T", 5, printlog::PrintLogStatus::sucesso)}),
            big);
}

}  // namespace
