// The print log's rows, driven through the model's own API under a QCoreApplication: what each role says, and
// that a new list reaches a view as the removals, insertions and repaints it makes, by record id.
#include <optional>

#include <QCoreApplication>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

#include "features/printlog/presentation/print_log_model.h"
#include "support/qtcore/model_events.h"

using modelevents::ModelEvents;

namespace {

printlog::PrintLogListItem entry(const QString& id, std::optional<QString> fichelaName = std::nullopt) {
  printlog::PrintLogListItem item;
  item.record.id = id;
  item.record.status = printlog::PrintLogStatus::sucesso;
  item.fichelaName = fichelaName ? std::move(fichelaName) : std::optional<QString>(QStringLiteral("F ") + id);
  return item;
}

QList<printlog::PrintLogListItem> entries(const QStringList& ids) {
  QList<printlog::PrintLogListItem> out;
  for (const QString& id : ids) out << entry(id);
  return out;
}

QStringList idsOf(const printlog::PrintLogModel& model) {
  QStringList out;
  for (int r = 0; r < model.rowCount(); ++r)
    out << model.data(model.index(r), printlog::PrintLogModel::RecordIdRole).toString();
  return out;
}

TEST(PrintLogModel, RunsWithoutAGuiApplication) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_FALSE(QCoreApplication::instance()->inherits("QGuiApplication"));
}

TEST(PrintLogModel, RowsAnswerNameRecordAndBusy) {
  printlog::PrintLogModel model;
  QList<printlog::PrintLogListItem> items = entries({"a", "b"});
  items[1].fichelaName = std::nullopt;  // a deleted fichela
  model.setItems(items);
  model.setBusyId(QStringLiteral("b"));
  const QVariant none;
  struct Case {
    int row;
    int role;
    QVariant expected;
  };
  const Case cases[] = {
      {0, Qt::DisplayRole, QStringLiteral("F a")},
      {0, Qt::AccessibleTextRole, QStringLiteral("F a")},
      {0, printlog::PrintLogModel::RecordIdRole, QStringLiteral("a")},
      {0, printlog::PrintLogModel::BusyRole, false},
      {1, Qt::DisplayRole, QStringLiteral("Fichela")},
      {1, printlog::PrintLogModel::RecordIdRole, QStringLiteral("b")},
      {1, printlog::PrintLogModel::BusyRole, true},
      {1, Qt::DecorationRole, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << ", role " << c.role);
    EXPECT_EQ(model.data(model.index(c.row), c.role), c.expected);
  }
  EXPECT_EQ(model.data(QModelIndex(), Qt::DisplayRole), none);
  EXPECT_EQ(model.rowCount(model.index(0)), 0);
  EXPECT_EQ(model.indexOf(QStringLiteral("b")).row(), 1);
  EXPECT_FALSE(model.indexOf(QStringLiteral("z")).isValid());
}

TEST(PrintLogModel, ANewListReachesTheViewAsTheRowsThatChanged) {
  // Each step from the list before: what the view is told, and the list after (newest first).
  struct Case {
    const char* what;
    QStringList before;
    QStringList after;
    QStringList events;
  };
  const Case cases[] = {
      {"the first list", {}, {"a", "b", "c"}, {"insert 0-2"}},
      {"the same list", {"a", "b", "c"}, {"a", "b", "c"}, {}},
      {"records left, a block at a time from the bottom",
       {"a", "b", "c", "d", "e", "f"},
       {"a", "d"},
       {"remove 4-5", "remove 1-2"}},
      {"new records where they belong",
       {"a", "c", "e"},
       {"n", "a", "c", "x", "y", "e", "z"},
       {"insert 0-0", "insert 3-4", "insert 6-6"}},
      {"some left and some came", {"a", "b", "c"}, {"n", "a", "c"}, {"remove 1-1", "insert 0-0"}},
      {"every record left", {"a", "b"}, {}, {"remove 0-1"}},
      // A record whose time changed moves: the kept rows are out of order, the rows start over.
      {"a kept record moved", {"a", "b", "c"}, {"c", "a", "b"}, {"reset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    printlog::PrintLogModel model;
    model.setItems(entries(c.before));
    ModelEvents events(&model);
    model.setItems(entries(c.after));
    EXPECT_EQ(events.take(), c.events);
    EXPECT_EQ(idsOf(model), c.after);
  }
}

TEST(PrintLogModel, KeptRowsKeepTheirIndexesAndRepaintWhenTheirNamesChange) {
  printlog::PrintLogModel model;
  model.setItems(entries({"a", "b", "c"}));
  ModelEvents events(&model);
  const QPersistentModelIndex b = model.indexOf(QStringLiteral("b"));
  const QPersistentModelIndex c = model.indexOf(QStringLiteral("c"));

  QList<printlog::PrintLogListItem> items = entries({"n", "b", "c"});
  items[2].fichelaName = QStringLiteral("Caixa renomeada");
  model.setItems(items);
  EXPECT_EQ(events.take(), QStringList({"remove 0-0", "insert 0-0", "changed 2-2"}));
  EXPECT_EQ(b.row(), 1);
  EXPECT_EQ(c.row(), 2);
  EXPECT_EQ(c.data(Qt::DisplayRole), QStringLiteral("Caixa renomeada"));
}

TEST(PrintLogModel, TheBusyRowRepaintsWhenItStartsAndEnds) {
  printlog::PrintLogModel model;
  model.setItems(entries({"a", "b", "c"}));
  ModelEvents events(&model);
  // Each step: the busy id set, and the rows repainted.
  struct Case {
    std::optional<QString> busy;
    QStringList events;
  };
  const Case cases[] = {
      {QStringLiteral("b"), {"changed 1-1"}},
      {QStringLiteral("b"), {}},  // the same: nothing
      {QStringLiteral("c"), {"changed 1-1", "changed 2-2"}},
      {QStringLiteral("gone"), {"changed 2-2"}},  // a record not listed has no row to repaint
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy.value_or(QStringLiteral("none")).toStdString());
    model.setBusyId(c.busy);
    EXPECT_EQ(events.take(), c.events);
    EXPECT_EQ(model.busyId(), c.busy);
  }
  // A busy record that arrives later shows busy in its new row.
  model.setBusyId(QStringLiteral("n"));
  model.setItems(entries({"n", "a", "b", "c"}));
  EXPECT_EQ(model.data(model.index(0), printlog::PrintLogModel::BusyRole), true);
}

}  // namespace
