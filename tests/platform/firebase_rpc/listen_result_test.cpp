// The cloud store's live-query result kept from the server's changes: each step of a table applies messages
// as the Listen stream carries them and checks what the next consistent point gives (the list, or nothing).
#include <gtest/gtest.h>

#include <functional>

#include "platform/firebase/cloud/listen_result.h"
#include "platform/firebase/firestore_test_support.h"

namespace firestoretest {

namespace {

using firestore::Direction;
using firestore::FirestoreException;
using firestore::Map;
using firestore::QuerySpec;
using firestore::cloud::ListenResult;
using firestore::cloud::ResourceNames;

// Built once and shared, so the names the documents are given and the names the result is told to
// expect come from the same project and database.
const ResourceNames& names() {
  static const ResourceNames n(QStringLiteral("demo-x"), QStringLiteral("(default)"));
  return n;
}

// The "f" here must match the collection in byName, or the documents would lie outside the query.
std::string nameOf(const std::string& id) { return names().documentsRoot() + "/f/" + id; }

// A document as the server sends it: its name, a "nome" and a "v" field, and its version (0: none sent).
marvilo::wire::Document doc(const std::string& id, const std::string& nome, int v, int version) {
  marvilo::wire::Document d;
  d.set_name(nameOf(id));
  auto* f = d.add_fields();
  f->set_key("nome");
  f->mutable_value()->set_string_value(nome);
  f = d.add_fields();
  f->set_key("v");
  f->mutable_value()->set_integer_value(v);
  if (version > 0) d.mutable_update_time()->set_seconds(version);
  return d;
}

// Orders by "nome" alone; the tables below expect equal names to be ordered by id, in the same
// direction.
QuerySpec byName(Direction direction = Direction::Ascending, std::optional<int> limit = std::nullopt) {
  QuerySpec q;
  q.collectionPath = QStringLiteral("f");
  q.orderBy = firestore::OrderBy{QStringLiteral("nome"), direction};
  q.limit = limit;
  return q;
}

// "id=v" for each document, in order.
QStringList listed(const firestore::QuerySnapshot& s) {
  QStringList out;
  for (const auto& d : s.docs)
    out << d.id + QLatin1Char('=') + QString::number(d.data.value("v").asInteger());
  return out;
}

// An empty list and no list are different expectations: QStringList{} wants a result without
// documents, std::nullopt wants no result at all.
struct Step {
  const char* name;
  std::function<void(ListenResult&)> apply;
  std::optional<QStringList> expected;  // none: the consistent point gives nothing
};

// The steps share one result, so each builds on what the earlier ones left, and moving or removing
// a step changes what the later ones should expect. The single take() after each step is its
// consistent point.
void play(ListenResult& r, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    step.apply(r);
    const auto got = r.take();
    if (!step.expected) {
      // The message is built only when the check fails, which is when got holds a list that can be
      // read.
      EXPECT_FALSE(got) << step.name << ": gave " << listed(*got).join(' ').toStdString();
    } else {
      // Must stop here on failure, since the next line reads the list. It leaves play() only: the
      // remaining steps are skipped, but the test goes on after the call.
      ASSERT_TRUE(got) << step.name;
      EXPECT_EQ(listed(*got), *step.expected) << step.name;
    }
  }
}

// Captures copies and builds the document when the step is applied, so a table can be written
// before anything runs.
auto put(std::string id, std::string nome, int v, int version) {
  return [=](ListenResult& r) { r.put(doc(id, nome, v, version)); };
}
auto removeDoc(std::string id) {
  return [=](ListenResult& r) { r.remove(nameOf(id)); };
}
// Applies its changes in order with no take() between them, so they all fall into one consistent
// point.
auto all(std::vector<std::function<void(ListenResult&)>> fs) {
  return [=](ListenResult& r) {
    for (const auto& f : fs) f(r);
  };
}
// For a consistent point with no change before it.
void nothing(ListenResult&) {}

// Follows one ascending list without a limit through inserts, moves, removals and resets. When "a"
// goes from Ana to Fabio it passes Carla, Dora and Eva and lands before Zoe. When "e" becomes Dora
// it ties with "d", and the lesser id, "d", stays first.
TEST(ListenResult, ChangesArePlacedInOrderAndAResultThatDidNotChangeGivesNothing) {
  ListenResult r(byName(), names());
  // What counts is the list at the consistent point, not the messages on the way: "c" becomes
  // Zelia and then Bia, and only Bia with v=4 shows. "e" comes back with version 7 after 8 had
  // been seen, and as its content is the same nothing is given. After a reset, documents that are
  // sent again unchanged give nothing, and one that is not sent again, such as "z", is gone.
  play(r, {
              {"the first consistent point gives the list, even empty", nothing, QStringList{}},
              {"documents arrive in any order",
               all({put("c", "Carla", 1, 1), put("a", "Ana", 1, 1), put("e", "Eva", 1, 1)}),
               QStringList{"a=1", "c=1", "e=1"}},
              {"nothing happened", nothing, std::nullopt},
              {"an insert in the middle", put("d", "Dora", 1, 2), QStringList{"a=1", "c=1", "d=1", "e=1"}},
              {"an insert first and one last", all({put("z", "Zoe", 1, 3), put("0", "Aaron", 1, 3)}),
               QStringList{"0=1", "a=1", "c=1", "d=1", "e=1", "z=1"}},
              {"a change in place", put("c", "Carla", 2, 4),
               QStringList{"0=1", "a=1", "c=2", "d=1", "e=1", "z=1"}},
              {"a move down", put("a", "Fabio", 2, 5), QStringList{"0=1", "c=2", "d=1", "e=1", "a=2", "z=1"}},
              {"a move up", put("z", "Abel", 2, 6), QStringList{"0=1", "z=2", "c=2", "d=1", "e=1", "a=2"}},
              {"a tie is ordered by id", put("e", "Dora", 2, 7),
               QStringList{"0=1", "z=2", "c=2", "d=1", "e=2", "a=2"}},
              {"sent again with its version", put("e", "Dora", 2, 7), std::nullopt},
              {"a new version with the same content", put("e", "Dora", 2, 8), std::nullopt},
              {"a removal", removeDoc("d"), QStringList{"0=1", "z=2", "c=2", "e=2", "a=2"}},
              {"a removal of a document it never had", removeDoc("nobody"), std::nullopt},
              {"changed twice before the consistent point",
               all({put("c", "Zelia", 3, 9), put("c", "Bia", 4, 10)}),
               QStringList{"0=1", "z=2", "c=4", "e=2", "a=2"}},
              {"removed and back before the consistent point", all({removeDoc("e"), put("e", "Dora", 2, 7)}),
               std::nullopt},
              {"added and removed before the consistent point",
               all({put("x", "Xavier", 1, 11), removeDoc("x")}), std::nullopt},
              {"the whole result again after a reset",
               all({[](ListenResult& r) { r.reset(); }, put("0", "Aaron", 1, 3), put("z", "Abel", 2, 6),
                    put("c", "Bia", 4, 10), put("e", "Dora", 2, 7), put("a", "Fabio", 2, 5)}),
               std::nullopt},
              {"a reset after which one document does not come again (it left the query)",
               all({[](ListenResult& r) { r.reset(); }, put("0", "Aaron", 1, 3), put("c", "Bia", 4, 10),
                    put("e", "Dora", 2, 7), put("a", "Fabio", 2, 5)}),
               QStringList{"0=1", "c=4", "e=2", "a=2"}},
              {"a reset with one document changed and one new",
               all({[](ListenResult& r) { r.reset(); }, put("0", "Aaron", 1, 3), put("c", "Bia", 4, 10),
                    put("e", "Eva", 5, 12), put("a", "Fabio", 2, 5), put("b", "Beto", 1, 12)}),
               QStringList{"0=1", "b=1", "c=4", "e=5", "a=2"}},
              {"documents without a version are compared by content", put("a", "Fabio", 2, 0), std::nullopt},
              {"... and a change shows", put("a", "Fabio", 3, 0),
               QStringList{"0=1", "b=1", "c=4", "e=5", "a=3"}},
          });
  // The documents left are "0", "b", "c", "e" and "a"; "z" went with the second reset and "b" came
  // with the third.
  EXPECT_EQ(r.size(), 5u);
}

// Shows that documents below the limit are kept, not thrown away. Once "a" becomes Zoe, "b" falls
// out of the window of two; when "c" is then removed, "b" returns with v=2 without being sent
// again.
TEST(ListenResult, ADescendingOrderAndALimitWindow) {
  ListenResult r(byName(Direction::Descending, 2), names());
  // At the end three documents are named Beto. Descending ids put them as "c", "b", "0", so adding
  // "0" leaves the window alone, while adding "c" pushes "b" out and gives "a=2", "c=1".
  play(r,
       {
           {"the first list, cut at the limit",
            all({put("a", "Ana", 1, 1), put("b", "Beto", 1, 1), put("c", "Carla", 1, 1)}),
            QStringList{"c=1", "b=1"}},
           {"a change below the window", put("a", "Ana", 2, 2), std::nullopt},
           {"an insert below the window", put("0", "Aaron", 1, 3), std::nullopt},
           {"a change inside the window", put("b", "Beto", 2, 4), QStringList{"c=1", "b=2"}},
           {"a move into the window", put("a", "Zoe", 2, 5), QStringList{"a=2", "c=1"}},
           {"a removal inside the window pulls the next one up", removeDoc("c"), QStringList{"a=2", "b=2"}},
           {"a tie, descending, puts the greater id first", put("0", "Beto", 1, 6), std::nullopt},
           {"... and the lesser id goes below", put("c", "Beto", 1, 6), QStringList{"a=2", "c=1"}},
       });
}

TEST(ListenResult, ADocumentItCannotReadIsRefusedAndTheResultStaysAsItWas) {
  ListenResult r(byName(), names());
  r.put(doc("a", "Ana", 1, 1));
  // Takes the first list, so that a later take() can only report what changed since.
  ASSERT_TRUE(r.take());
  marvilo::wire::Document outside = doc("a", "Ana", 2, 2);
  // The same collection and id, but under another project than the one names() was built for.
  outside.set_name("projects/other/databases/(default)/documents/f/a");
  EXPECT_THROW(r.put(outside), FirestoreException);
  // The refused document must leave no trace, not even a pending change.
  EXPECT_FALSE(r.take());
  marvilo::wire::Document changed = doc("a", "Ana", 2, 2);
  // The same content and version as the refused one, under the right name. It has to show as a
  // change, which it would not if the refused put had already been noted for "a".
  r.put(changed);
  const auto got = r.take();
  ASSERT_TRUE(got);
  EXPECT_EQ(listed(*got), QStringList{"a=2"});
}

}  // namespace

}  // namespace firestoretest
