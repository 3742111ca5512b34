/*
 * Feeds lists of "key:text" strings to KeyedRows and checks which label widgets survive an update,
 * what order the layout ends up with, and when dropped rows are destroyed. Column bundles a
 * holder, its layout and a count of created rows: its sync passes the ordered rows on to
 * placeAtTop, and shown reads the texts back out of the layout. Each test syncs twice through one
 * KeyedRows, since reuse and retirement are visible only from the second update on.
 */
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "shared/widgets/keyed_rows.h"
#include "support/test_support.h"

namespace {

using widgets::KeyedRows;

// A row shows its item's text; the key is the text before ':'.
QString keyOf(const QString& item) { return item.section(QLatin1Char(':'), 0, 0); }

struct Column {
  QWidget holder;
  // The initializer passes the holder's address as parent, so holder has to be declared, and thus
  // constructed, before this member.
  QVBoxLayout* layout = new QVBoxLayout(&holder);
  int made = 0;

  QList<QLabel*> sync(KeyedRows<QLabel>& rows, const QStringList& items) {
    const QList<QLabel*> order = rows.sync(
        items, keyOf,
        [this](const QString&) {
          // Counts factory calls alone, so a reused row leaves it unchanged: {"a","c"} then
          // {"a","b","c"} gives 2 + 1 = 3.
          ++made;
          return new QLabel;
        },
        [](QLabel* row, const QString& item) { row->setText(item); });
    keyedrows::placeAtTop(layout, order);
    return order;
  }
  // The texts of the rows the layout holds, top to bottom.
  QStringList shown() const {
    QStringList out;
    for (int i = 0; i < layout->count(); ++i) {
      // The cast gives null for an item without a label, such as a spacer, and the item is
      // skipped.
      if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget())) out << label->text();
    }
    return out;
  }
};

struct SyncCase {
  const char* name;
  QStringList before;
  QStringList after;
  QStringList shown;
  int made;          // rows made over both updates
  QStringList kept;  // keys whose row of the first update is the row of the second
};

TEST(KeyedRowsTest, KeepsRowsByKeyAcrossUpdates) {
  const QList<SyncCase> cases = {
      {"same keys, new texts", {"a:1", "b:1"}, {"a:2", "b:2"}, {"a:2", "b:2"}, 2, {"a", "b"}},
      {"reordered", {"a", "b", "c"}, {"c", "a", "b"}, {"c", "a", "b"}, 3, {"a", "b", "c"}},
      {"one gone", {"a", "b", "c"}, {"a", "c"}, {"a", "c"}, 3, {"a", "c"}},
      {"one added in the middle", {"a", "c"}, {"a", "b", "c"}, {"a", "b", "c"}, 3, {"a", "c"}},
      {"a repeated key shows once, at its first place", {"a"}, {"b:1", "a", "b:2"}, {"b:1", "a"}, 2, {"a"}},
      {"all gone", {"a", "b"}, {}, {}, 2, {}},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    Column column;
    KeyedRows<QLabel> rows;
    column.sync(rows, c.before);
    // A copy taken before the second sync, so the old row pointers remain available for comparison
    // once rows has changed.
    std::map<QString, QLabel*> first = rows.byKey();
    const QList<QLabel*> order = column.sync(rows, c.after);
    EXPECT_EQ(column.shown(), c.shown);
    EXPECT_EQ(order.size(), c.shown.size());
    EXPECT_EQ(column.made, c.made);
    for (const QString& key : c.kept) EXPECT_EQ(rows.find(key), first[key]) << key.toStdString();
    EXPECT_EQ(rows.byKey().size(), static_cast<size_t>(c.shown.size()));
  }
}

TEST(KeyedRowsTest, RetiresGoneRowsAtOnceOrOnceTheEventLoopIsBack) {
  Column column;
  KeyedRows<QLabel> later;
  column.sync(later, {"a", "b"});
  QPointer<QLabel> goneLater = later.find("b");
  column.sync(later, {"a"});
  // Still there (a press inside it may be reporting), but hidden and out of the layout.
  ASSERT_TRUE(goneLater);
  EXPECT_TRUE(goneLater->isHidden());
  EXPECT_EQ(column.layout->indexOf(goneLater), -1);
  EXPECT_EQ(later.find("b"), nullptr);
  // A deferred deletion waits as a posted event. Delivering just that kind destroys the row, and
  // the QPointer turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(goneLater);

  Column other;
  KeyedRows<QLabel> now(KeyedRows<QLabel>::Retire::Now);
  other.sync(now, {"a", "b"});
  QPointer<QLabel> goneNow = now.find("b");
  other.sync(now, {"a"});
  EXPECT_FALSE(goneNow);
  EXPECT_EQ(other.shown(), QStringList({"a"}));
}

TEST(KeyedRowsTest, RetiredRowLeavesANestedLayoutAndKeyOfForgetsIt) {
  // The rows sit in a layout inside the holder's own layout, as in a framed panel.
  QWidget panel;
  auto* outer = new QHBoxLayout(&panel);
  auto* inner = new QVBoxLayout;
  outer->addWidget(new QLabel("title"));
  outer->addLayout(inner);
  KeyedRows<QLabel> rows;
  const auto sync = [&](const QStringList& items) {
    keyedrows::placeAtTop(inner, rows.sync(
                                     items, keyOf, [](const QString&) { return new QLabel; },
                                     [](QLabel* row, const QString& item) { row->setText(item); }));
  };
  sync({"a", "b"});
  // The default retirement defers deletion, so this raw pointer still refers to a live label in
  // the checks after the second sync. They have to run before the events are drained.
  QLabel* b = rows.find("b");
  EXPECT_EQ(rows.keyOf(b), "b");
  sync({"a"});
  EXPECT_EQ(inner->indexOf(b), -1);
  EXPECT_EQ(inner->count(), 1);
  EXPECT_EQ(rows.keyOf(b), "");
  testsupport::drainEvents();
}

}  // namespace
