/*
 * Checks label printers from the stored document up to the list a screen reads. Documents are
 * parsed strictly by key and type, and the repository trims and checks its input before it writes.
 * The list items then join the printers with the connected USB devices by normalised identifier to
 * tell which are online. Repository tests work against a test backend whose operations can be made
 * to fail, and provider tests go through a signed-in session. In those, the active workspace has
 * to be settled before the providers are read, and a fault has to be set before the operation it
 * is meant for.
 */
#include <gtest/gtest.h>

#include <string>

#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/workspace_session.h"

using accountstest::failureOf;
using accountstest::firestoreCodeOf;
using firestore::FaultInjectingFirestore;
using sessiontest::device;

namespace {

// 501 characters: one more than the server's rules take for a name or a model.
const std::string kLongText501String(501, 'x');
// Points into the string defined just above, so that definition must come first and the string
// must stay unchanged. A plain pointer is needed because the case table below holds const char*
// fields.
const char* const kLongText501 = kLongText501String.c_str();

// The id stands on the snapshot and not in its data, so the "p1" expected of a parsed printer can
// only come from the document itself.
firestore::DocumentSnapshot printerDoc(firestore::Map data) {
  firestore::DocumentSnapshot d;
  d.id = "p1";
  d.path = "impressoras/p1";
  d.exists = true;
  d.data = std::move(data);
  return d;
}

// Holds the four required keys and leaves criado_em out, so that parsing this map also shows that
// key to be optional. Tests change or remove one key at a time from a fresh copy.
firestore::Map printerData() {
  return {
      {"workspace_id", "w1"}, {"nome", "Zebra"}, {"modelo", "ZD220"}, {"usb_identifier", "0x0A5F:0x0120"}};
}

QStringList namesOf(const QList<impressoras::LabelImpressora>& list) {
  QStringList names;
  for (const auto& p : list) names << p.nome;
  return names;
}

TEST(LabelImpressoraParse, KeysAndTheirTypes) {
  const impressoras::LabelImpressora p =
      impressoras::LabelImpressora::fromFirestore(printerDoc(printerData()));
  EXPECT_EQ(p, (impressoras::LabelImpressora{"p1", "Zebra", "ZD220", "0x0A5F:0x0120"}));
  // criado_em may be missing, null or a timestamp. Null is accepted for this key only; the table
  // below shows it refused for nome.
  for (const firestore::Value& created :
       {firestore::Value(nullptr), firestore::Value(firestore::Timestamp{1, 0})}) {
    firestore::Map data = printerData();
    data.set("criado_em", created);
    EXPECT_NO_THROW(impressoras::LabelImpressora::fromFirestore(printerDoc(data)));
  }
  struct Bad {
    const char* key;
    firestore::Value value;
  };
  // Each entry spoils one key and leaves the others valid, so the error can only come from that
  // key. Being optional does not excuse criado_em from its type: the text "ontem" throws.
  for (const Bad& b : {Bad{"criado_em", "ontem"}, Bad{"workspace_id", 1}, Bad{"nome", nullptr},
                       Bad{"modelo", true}, Bad{"usb_identifier", 2655}}) {
    firestore::Map data = printerData();
    data.set(b.key, b.value);
    EXPECT_THROW(impressoras::LabelImpressora::fromFirestore(printerDoc(data)), firestore::TypeError)
        << b.key;
  }
  for (const char* key : {"workspace_id", "nome", "modelo", "usb_identifier"}) {
    firestore::Map data = printerData();
    data.remove(key);
    EXPECT_THROW(impressoras::LabelImpressora::fromFirestore(printerDoc(data)), firestore::TypeError) << key;
  }
}

TEST(ImpressoraListItems, OnlineWhileADeviceCarriesTheIdentifier) {
  // "b" is written in lower case and with three digits, and normalises as 0x0a5f:0x120 to
  // 0x0A5F:0x0120, the connected device. "c" differs by its capital 0X prefix, which is not
  // accepted. "d" is well formed but belongs to another device.
  const QList<impressoras::LabelImpressora> printers{{"a", "A", "m", "0x0A5F:0x0120"},
                                                     {"b", "B", "m", "0x0a5f:0x120"},
                                                     {"c", "C", "m", "0X0A5F:0x0120"},
                                                     {"d", "D", "m", "0x04B8:0x0202"}};
  const auto items = impressoras::buildImpressoraListItems(printers, {device("0x0A5F:0x0120")});
  ASSERT_EQ(items.size(), 4);
  EXPECT_EQ(items[0].impressora, printers[0]);
  EXPECT_TRUE(items[0].isOnline);
  EXPECT_TRUE(items[1].isOnline);   // stored in another spelling, same device
  EXPECT_FALSE(items[2].isOnline);  // does not normalise: never online
  EXPECT_FALSE(items[3].isOnline);
  EXPECT_TRUE(impressoras::buildImpressoraListItems({}, {device("0x0A5F:0x0120")}).isEmpty());
}

class ImpressoraRepositoryTest : public ::testing::Test {
 protected:
  // backend must stay declared before repository, because members are initialised in that order
  // and the repository is built from backend.faults. Going through faults lets a test make a
  // chosen operation fail.
  accountstest::Backend backend;
  impressoras::ImpressoraRepository repository{backend.faults};
};

TEST_F(ImpressoraRepositoryTest, CreationStoresTrimmedTextsAndTheCanonicalIdentifier) {
  // Spaces and the tab are trimmed from the three texts, then the identifier gets capital digits
  // and is padded to four: 0x0a5f:0x120 is stored as 0x0A5F:0x0120.
  const impressoras::LabelImpressora p =
      testsupport::run(repository.createImpressora("  Zebra  ", "\tZD220 ", " 0x0a5f:0x120 ", "w1"));
  EXPECT_EQ(p.nome, "Zebra");
  EXPECT_EQ(p.modelo, "ZD220");
  EXPECT_EQ(p.usbIdentifier, "0x0A5F:0x0120");
  const auto doc = backend.get("impressoras/" + p.id);
  // The whole list of keys is compared, so an extra field would fail too. The id is not among
  // them, as it lives in the document's path.
  EXPECT_EQ(doc.data.keys(), (QStringList{"workspace_id", "nome", "modelo", "usb_identifier", "criado_em"}));
  EXPECT_EQ(doc.data.value("workspace_id"), firestore::Value("w1"));
  EXPECT_TRUE(doc.data.value("criado_em").isTimestamp());
  // What creation returns must equal what a later read parses, so callers can use the result
  // without reading it back.
  EXPECT_EQ(testsupport::run(repository.getImpressora(p.id)), p);

  // No duplicate check: the same printer twice is two documents.
  testsupport::run(repository.createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", "w1"));
  EXPECT_EQ(testsupport::run(backend.store->collection("impressoras").get()).size(), 2u);
}

TEST_F(ImpressoraRepositoryTest, ChecksRunInOrderAndWriteNothing) {
  struct Case {
    const char* nome;
    const char* modelo;
    const char* id;
    const char* message;
  };
  // The cases with several faults fix the order of the checks: an empty name wins over a bad
  // identifier, and a blank model does as well. The name of the second case has a no-break space
  // between plain ones and still counts as blank. In the USB cases the identifier fails for a
  // capital prefix, a fifth digit and a missing prefix.
  const Case cases[] = {
      {"", "ZD220", "bad", "Informe o nome da impressora"},
      {" \u00A0 ", "", "", "Informe o nome da impressora"},
      {"Zebra", "  ", "0X0A5F:0x0120", "Informe o modelo da impressora"},
      {kLongText501, "ZD220", "0x0A5F:0x0120", "O nome pode ter no máximo 500 caracteres"},
      {"Zebra", kLongText501, "0x0A5F:0x0120", "O modelo pode ter no máximo 500 caracteres"},
      {"Zebra", "ZD220", "0X0A5F:0x0120", "Identificador USB inválido. Use o formato 0x0A5F:0x0120"},
      {"Zebra", "ZD220", "0x0A5F0:0x0120", "Identificador USB inválido. Use o formato 0x0A5F:0x0120"},
      {"Zebra", "ZD220", "0A5F:0120", "Identificador USB inválido. Use o formato 0x0A5F:0x0120"},
  };
  for (const Case& c : cases) {
    try {
      testsupport::run(repository.createImpressora(QString::fromUtf8(c.nome), c.modelo, c.id, "w1"));
      ADD_FAILURE() << c.message;
    } catch (const impressoras::ImpressoraException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
      // what() has to carry the same text as message() in UTF-8, byte for byte, accents included.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Looked at once after the loop, so a write by any of the cases above would show.
  EXPECT_TRUE(testsupport::run(backend.store->collection("impressoras").get()).empty());
}

TEST_F(ImpressoraRepositoryTest, StoreFailuresPassThrough) {
  backend.faults->fail(FaultInjectingFirestore::Operation::Set, "impressoras", "permission-denied");
  EXPECT_EQ(firestoreCodeOf(repository.createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", "w1")),
            "permission-denied");
  backend.faults->fail(FaultInjectingFirestore::Operation::Get, "impressoras", "unavailable");
  // No printer "p1" was ever stored, so without the fault this read would give nullopt. A failed
  // read must not look like a missing printer.
  EXPECT_EQ(firestoreCodeOf(repository.getImpressora("p1")), "unavailable");
  backend.faults->fail(FaultInjectingFirestore::Operation::Delete, "impressoras", "permission-denied");
  EXPECT_EQ(firestoreCodeOf(repository.deleteImpressora("p1")), "permission-denied");
}

TEST_F(ImpressoraRepositoryTest, DeletedOrUnnamableIdsGiveNone) {
  const impressoras::LabelImpressora p =
      testsupport::run(repository.createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", "w1"));
  testsupport::run(repository.deleteImpressora(p.id));
  EXPECT_FALSE(backend.get("impressoras/" + p.id).exists);
  // An empty id names no document, and "a/b" would make the path impressoras/a/b, whose three
  // segments name a collection in Firestore. Both have to end as "no such printer" and not as an
  // error.
  for (const QString& id : {p.id, QString(), QString("a/b")})
    EXPECT_EQ(testsupport::run(repository.getImpressora(id)), std::nullopt) << id.toStdString();
  // modelo and usb_identifier are missing, so reading this document by itself fails. The live list
  // treats such a document differently and keeps it as a marked entry.
  backend.set("impressoras/broken", {{"workspace_id", "w1"}, {"nome", "X"}});
  EXPECT_NE(failureOf(repository.getImpressora("broken")), "<none>");
}

TEST_F(ImpressoraRepositoryTest, LiveListIsTheWorkspacesPrintersByNameInCodeUnitOrder) {
  // Names are compared by code unit and not by a language's rules: Z is 0x5A, a is 0x61, b is 0x62
  // and Á is 0xC1. "Zebra" therefore comes before "alpha", and "Ágata" ends up last.
  for (const char* nome : {"beta", "Zebra", "alpha", "Ágata"})
    testsupport::run(repository.createImpressora(QString::fromUtf8(nome), "m", "0x0A5F:0x0120", "w1"));
  testsupport::run(repository.createImpressora("Outra", "m", "0x0A5F:0x0120", "w2"));

  std::vector<QList<impressoras::LabelImpressora>> lists;
  int errors = 0;
  // The callbacks capture lists and errors by reference, so sub is declared after them and is
  // destroyed first.
  auto sub = repository.watchImpressoras("w1").listen(
      [&](const QList<impressoras::LabelImpressora>& l) { lists.push_back(l); },
      [&](const std::exception_ptr&) { ++errors; });
  ASSERT_TRUE(testsupport::waitUntil([&] { return !lists.empty(); }));
  EXPECT_EQ(namesOf(lists.back()), (QStringList{"Zebra", "alpha", "beta", QString::fromUtf8("Ágata")}));

  // An unreadable document keeps its place in the list, marked, until it is mended.
  backend.set("impressoras/broken", {{"workspace_id", "w1"}, {"nome", "Quebrada"}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return lists.back().size() == 5; }));
  // The name is still taken from the unreadable document and sorts it: Q is 0x51, before the Z of
  // "Zebra", which puts it at 0. Mending it keeps the name, so the wait below can look at the same
  // place.
  EXPECT_EQ(lists.back()[0].nome, "Quebrada");
  EXPECT_TRUE(lists.back()[0].unreadable);
  backend.set(
      "impressoras/broken",
      {{"workspace_id", "w1"}, {"nome", "Quebrada"}, {"modelo", "m"}, {"usb_identifier", "0x0A5F:0x0120"}});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !lists.back()[0].unreadable; }));
  EXPECT_EQ(errors, 0);
}

class ImpressoraCells : public ::testing::Test {
 protected:
  sessiontest::Session session;
};

TEST_F(ImpressoraCells, WithoutAnActiveWorkspaceTheListsAreEmpty) {
  session.signUp("ana@example.com", "Ana");
  // The empty id stands for no active workspace, which is the settled state of an account that has
  // just signed up.
  ASSERT_TRUE(session.waitForActive(""));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return session.container.read(impressoras::workspaceImpressorasProvider).hasValue(); }));
  EXPECT_TRUE(session.container.read(impressoras::workspaceImpressorasProvider).value().isEmpty());
  const auto items = session.container.read(impressoras::impressoraListItemsProvider);
  // No second wait is needed: once the printers have a value, the items built from them have one
  // too. Empty lists must arrive as values, or a screen would go on loading.
  ASSERT_TRUE(items.hasValue());
  EXPECT_TRUE(items.value().isEmpty());
}

TEST_F(ImpressoraCells, FlagsFollowTheDevicesAndTheListFollowsTheWorkspace) {
  const QString ana = session.signUp("ana@example.com", "Ana");
  const auto alpha = session.createWorkspace("alpha", ana);
  const auto beta = session.createWorkspace("beta", ana);
  ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
  impressoras::ImpressoraRepository repository(session.backend.store);
  const auto zebra =
      testsupport::run(repository.createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", alpha.workspace.id));
  testsupport::run(repository.createImpressora("Epson", "TM", "0x04B8:0x0202", beta.workspace.id));

  auto items = [&] { return session.container.read(impressoras::impressoraListItemsProvider); };
  // The printers are already stored, yet the first read can only say loading, as the list arrives
  // later through the live query.
  EXPECT_TRUE(items().isLoading());
  ASSERT_TRUE(testsupport::waitUntil([&] { return items().hasValue(); }));
  ASSERT_EQ(items().value().size(), 1);
  EXPECT_EQ(items().value()[0].impressora, zebra);
  EXPECT_FALSE(items().value()[0].isOnline);

  session.connect({device("0x0A5F:0x0120")});
  ASSERT_TRUE(testsupport::waitUntil([&] { return items().value()[0].isOnline; }));
  // connect() replaces the set of devices. With only the other printer's device in it, "Zebra"
  // goes offline.
  session.connect({device("0x04B8:0x0202")});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !items().value()[0].isOnline; }));

  session.select(beta);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    // The name is checked as well because alpha's list also has one item, so the size alone could
    // be met by the old list.
    return items().hasValue() && items().value().size() == 1 && items().value()[0].impressora.nome == "Epson";
  }));
  // Epson's device was connected while alpha was active, so its flag is right as soon as the list
  // changes, with no new device event.
  EXPECT_TRUE(items().value()[0].isOnline);
}

TEST_F(ImpressoraCells, AFailedPrinterListIsTheItemsError) {
  const QString ana = session.signUp("ana@example.com", "Ana");
  const auto alpha = session.createWorkspace("alpha", ana);
  ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
  // Set before the providers are first read in this test, because that read is what leads to the
  // listen that has to fail.
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Listen, "impressoras",
                               "permission-denied");
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return session.container.read(impressoras::impressoraListItemsProvider).hasError(); }));
  const auto printers = session.container.read(impressoras::workspaceImpressorasProvider);
  // The items hand on the printers' own error and do not wrap it in a new one, which would compare
  // as different.
  EXPECT_EQ(session.container.read(impressoras::impressoraListItemsProvider).error(), printers.error());
  // A new device list keeps the same error: nothing to tell the screens.
  session.connect({device("0x0A5F:0x0120")});
  EXPECT_EQ(session.container.read(impressoras::impressoraListItemsProvider).error(), printers.error());
}

}  // namespace
