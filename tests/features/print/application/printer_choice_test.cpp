/*
 * Checks how a typed quantity is parsed, how one printer is picked from a list, and how that list
 * is loaded for the active workspace. The first two are tested as plain functions with tables of
 * cases; the loading tests need a signed-in session with an active workspace, whose container
 * holds the providers. Loading combines the stored printers with the connected devices into items
 * marked online or not, and the choice works on those items together with the printer id
 * remembered for the session.
 */
#include <gtest/gtest.h>

#include "features/impressoras/application/impressora_providers.h"
#include "features/impressoras/data/impressora_repository.h"
#include "features/print/application/printer_choice.h"
#include "features/print/domain/print_exception.h"
#include "features/workspace_session.h"

using firestore::FaultInjectingFirestore;
using sessiontest::device;

namespace {

// The choice looks at ids and the online flag, so the other fields are fillers; the shared USB
// identifier plays no part because online is given directly.
impressoras::ImpressoraListItem item(const QString& id, bool online) {
  return impressoras::ImpressoraListItem{impressoras::LabelImpressora{id, id.toUpper(), "m", "0x0A5F:0x0120"},
                                         online};
}

TEST(PrintQuantity, WholeNumbersFromOne) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  // Surrounding space is trimmed, including the no-break space and U+FEFF. A plus sign may stand
  // before decimal or hexadecimal digits, and the last value is the largest that fits in 64 bits.
  for (const Case& c : {Case{" 7 ", 7}, Case{"+5", 5}, Case{"1", 1}, Case{"007", 7}, Case{"0x10", 16},
                        Case{"0xfF", 255}, Case{"+0x1", 1}, Case{"\u00A0\uFEFF3\t", 3},
                        Case{"9223372036854775807", std::numeric_limits<std::int64_t>::max()}}) {
    EXPECT_EQ(print::parsePrintQuantity(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
  // Close neighbours of the accepted forms: 0x without digits, a capital X, a sign before a
  // negative or doubled prefix, inner spaces, an exponent, a digit from another script, and
  // 9223372036854775808, one past the maximum. All must give the same sentence, overflow included.
  for (const char* bad : {"0", "-2", "2.5", "", "   ", "+", "-", "0x", "x10", "1e3", "1 000", "abc", "5a",
                          "9223372036854775808", "-9223372036854775808", "-0x1", "0X10", "++1", "٣"}) {
    try {
      print::parsePrintQuantity(QString::fromUtf8(bad));
      // Reached only when the parser returned instead of throwing; the loop then goes on, so one
      // run lists every text wrongly accepted.
      ADD_FAILURE() << bad;
    } catch (const print::PrintException& e) {
      EXPECT_EQ(e.message(), QString::fromUtf8("Informe uma quantidade válida")) << bad;
    }
  }
}

TEST(PrinterChoice, RulesInOrder) {
  const QList<impressoras::ImpressoraListItem> one{item("a", false)};
  const QList<impressoras::ImpressoraListItem> oneOnline{item("a", false), item("b", true)};
  const QList<impressoras::ImpressoraListItem> bothOnline{item("a", true), item("b", true)};
  const QList<impressoras::ImpressoraListItem> bothOffline{item("a", false), item("b", false)};
  const QList<impressoras::ImpressoraListItem> three{item("a", false), item("b", true), item("c", false)};
  using Id = std::optional<QString>;
  struct Case {
    const char* name;
    QList<impressoras::ImpressoraListItem> items;
    // Here {} is no id at all and "" an id that is present but empty; the cases expect both to
    // count as no choice.
    Id session;
    Id explicitId;
    Id expected;
  };
  // The order is explicit id, session id, the only printer, the only online one, else nothing. An
  // id counts only if it is in the list, but it may be offline: in three, where just b is online,
  // naming a gives a. With gone for both ids the choice falls through to b.
  const Case cases[] = {
      {"explicit wins", three, "c", "a", "a"},
      {"session when no explicit", three, "c", {}, "c"},
      {"empty explicit is no choice", three, "c", "", "c"},
      {"unlisted explicit falls back to session", three, "a", "gone", "a"},
      {"unlisted explicit and session fall back to the online one", three, "gone", "gone", "b"},
      {"the only printer, offline, whatever was named", one, "x", "y", "a"},
      {"the only online of two", oneOnline, {}, {}, "b"},
      {"two online: none", bothOnline, {}, {}, {}},
      {"two offline: none", bothOffline, {}, {}, {}},
      {"no printers", {}, "a", "a", {}},
      {"empty session", bothOnline, "", {}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(print::resolveImpressoraId(c.items, c.session, c.explicitId), c.expected) << c.name;

  // With nothing to choose from, the message asks for a printer to be registered; otherwise it
  // asks for a selection.
  EXPECT_EQ(print::impressoraSelectionMessage({}),
            "Cadastre uma impressora em Impressoras antes de imprimir.");
  EXPECT_EQ(print::impressoraSelectionMessage(bothOnline), "Selecione uma impressora no campo Impressora.");
}

class PrinterChoiceCells : public ::testing::Test {
 protected:
  void SetUp() override {
    ana = session.signUp("ana@example.com", "Ana");
    alpha = session.createWorkspace("alpha", ana);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without an
    // active workspace.
    ASSERT_TRUE(session.waitForActive(alpha.workspace.id));
  }
  sessiontest::Session session;
  QString ana;
  workspace::UserWorkspace alpha;
};

TEST_F(PrinterChoiceCells, LoadingWaitsForThePrintersAndForTheFirstDeviceList) {
  impressoras::ImpressoraRepository repository(session.backend.store);
  testsupport::run(repository.createImpressora("Zebra", "ZD220", "0x0A5F:0x0120", alpha.workspace.id));
  testsupport::run(repository.createImpressora("Epson", "TM", "0x04B8:0x0202", alpha.workspace.id));
  // Set before the first load, because that load is what starts the polling and must already find
  // the device.
  session.devices->devices = {device("0x0A5F:0x0120")};

  // Nothing read yet: the read starts the polling, and the printers and the first device list are awaited,
  // so the connected printer is online from the first load on.
  ASSERT_FALSE(session.container.contains(impressoras::connectedUsbDevicesProvider));
  const auto first = testsupport::run(print::loadImpressoraListItems(session.container));
  EXPECT_TRUE(session.container.contains(impressoras::connectedUsbDevicesProvider));
  ASSERT_EQ(first.size(), 2);
  // Epson comes first although Zebra was registered first, so the indexes below do not follow the
  // order of creation.
  EXPECT_EQ(first[0].impressora.nome, "Epson");
  EXPECT_FALSE(first[0].isOnline);
  EXPECT_TRUE(first[1].isOnline);
  // No session id is given and two printers are listed, so the pick rests on Zebra being the only
  // one online.
  EXPECT_EQ(print::resolveImpressoraId(first, std::nullopt), first[1].impressora.id);

  // Later loads take the latest list as it is.
  session.connect({});
  // The new device list arrives some time after connect, and later loads do not wait for it.
  // Without this wait the load could still see the old list and report Zebra as online.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return impressoras::latestConnectedUsbDevices(session.container).isEmpty(); }));
  const auto later = testsupport::run(print::loadImpressoraListItems(session.container));
  EXPECT_FALSE(later[0].isOnline || later[1].isOnline);
}

TEST_F(PrinterChoiceCells, AFailedPrinterListFailsTheLoad) {
  // The fault is on Listen because the load gets its printers from a listener; the store error
  // must come out with its code, not as an empty list.
  session.backend.faults->fail(FaultInjectingFirestore::Operation::Listen, "impressoras", "unavailable");
  EXPECT_EQ(accountstest::firestoreCodeOf(print::loadImpressoraListItems(session.container)), "unavailable");
}

TEST_F(PrinterChoiceCells, SessionPrinterStartsEmptyAndSurvivesASwitch) {
  EXPECT_EQ(session.container.read(print::sessionImpressoraIdProvider), std::nullopt);
  // The id need not belong to a registered printer, since the provider just holds the text.
  // Keeping it across workspaces does no harm to the choice: an id that is not in the new list is
  // passed over.
  session.container.notifier(print::sessionImpressoraIdProvider).setState(QString("p1"));
  const auto beta = session.createWorkspace("beta", ana);
  session.select(beta);
  ASSERT_TRUE(session.waitForActive(beta.workspace.id));
  EXPECT_EQ(session.container.read(print::sessionImpressoraIdProvider), QString("p1"));
}

}  // namespace
