/*
 * Checks which sentence a user reads when a screen's action fails. The failureOf tests pass it a
 * coroutine, the exception types whose own text may be shown, and a fallback for other errors;
 * testsupport::run then drives the task and returns the optional sentence. The saveFailure tests
 * leave the coroutine out and call the returned function directly with an exception_ptr, which
 * isolates how the cause extends the lead sentence.
 */
#include <functional>
#include <stdexcept>

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "features/fichelas/domain/fichela_exception.h"
#include "features/print/domain/print_exception.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"
#include "shared/widgets/screen_action.h"
#include "support/test_support.h"

namespace {

// Fails (or not) after a real suspension, as a store call does.
QCoro::Task<void> afterAWait(std::function<void()> then) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(1);
  // The timer lives in the coroutine frame and so survives this suspension. The error from then()
  // is raised only after resumption and reaches the caller through the task.
  co_await timer;
  then();
}

struct Case {
  const char* name;
  std::function<void()> then;
  // Empty means the action succeeded, which keeps success distinct from a failure with an empty
  // sentence.
  std::optional<QString> sentence;
};

TEST(ScreenActionTest, TurnsTheErrorIntoTheUsersSentence) {
  const QList<Case> cases = {
      {"success says nothing", [] {}, std::nullopt},
      {"the layer's finished sentence, unchanged", [] { throw print::PrintException("Impressora offline"); },
       QString("Impressora offline")},
      {"the second finished type is matched too",
       [] { throw fichelas::FichelaException("Fichela não encontrada."); },
       QString("Fichela não encontrada.")},
      {"any other error gets the screen's sentence", [] { throw std::runtime_error("socket closed"); },
       QString("Não foi possível imprimir.")},
      {"so does something that is no std::exception", [] { throw 42; },
       QString("Não foi possível imprimir.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The template list decides whose text passes through: PrintException and FichelaException
    // keep theirs, while the runtime_error's "socket closed" and the thrown 42 both end in the
    // fallback sentence.
    const std::optional<QString> failure =
        testsupport::run(screenaction::failureOf<print::PrintException, fichelas::FichelaException>(
            afterAWait(c.then), screenaction::always("Não foi possível imprimir.")));
    EXPECT_EQ(failure, c.sentence);
  }
}

TEST(ScreenActionTest, AnErrorThrownBeforeTheFirstWaitIsCaughtAsWell) {
  const auto action = []() -> QCoro::Task<void> {
    throw print::PrintException("Informe uma quantidade válida");
    // Never reached, but its presence makes the lambda a coroutine. The throw is therefore stored
    // in the task instead of escaping from the call to action().
    co_return;
  };
  EXPECT_EQ(
      testsupport::run(screenaction::failureOf<print::PrintException>(action(), screenaction::always("x"))),
      std::optional<QString>("Informe uma quantidade válida"));
  // Without the finished type listed, its sentence is not trusted.
  EXPECT_EQ(testsupport::run(screenaction::failureOf(action(), screenaction::always("x"))),
            std::optional<QString>("x"));
}

TEST(ScreenActionTest, SaveFailureKeepsTheLeadWhenTheCauseIsUnknown) {
  const screenaction::Otherwise otherwise = screenaction::saveFailure("Não foi possível salvar a fichela.");
  // The text "boom" must not appear: an unrecognised cause adds nothing to the lead.
  EXPECT_EQ(otherwise(std::make_exception_ptr(std::runtime_error("boom"))),
            "Não foi possível salvar a fichela.");
}

// A save that found no server says so after the screen's sentence; the data file's own failures keep
// their cause, and a store error of another kind adds nothing.
TEST(ScreenActionTest, SaveFailureSaysWhenTheServerWasNotReachedOrDidNotAnswer) {
  const QString lead = QString::fromUtf8("Não foi possível salvar a fichela.");
  const QString noConnection =
      QString::fromUtf8(" Sem conexão com o servidor: verifique a rede e tente de novo.");
  struct Row {
    const char* name;
    // An exception_ptr lets one table hold unrelated types, here FirestoreException and AuthError.
    std::exception_ptr error;
    QString sentence;
  };
  const QList<Row> rows = {
      {"no server reached",
       std::make_exception_ptr(firestore::FirestoreException(
           "unavailable", "failed to connect to all addresses; last error: Connection refused")),
       lead + noConnection},
      {"no answer in time",
       std::make_exception_ptr(firestore::FirestoreException("deadline-exceeded", "Deadline Exceeded")),
       lead + QString::fromUtf8(" O servidor não respondeu a tempo: verifique a conexão e tente de novo.")},
      {"the sign-in service not reached",
       std::make_exception_ptr(firebaseauth::AuthError("network-request-failed", "timeout")),
       lead + noConnection},
      {"the data file's own unavailability is not a connection",
       std::make_exception_ptr(firestore::FirestoreException(
           "unavailable", "The database file /data/marvilo.db cannot be used (write): disk I/O error.")),
       lead},
      {"a full disk keeps its cause",
       std::make_exception_ptr(firestore::FirestoreException(
           "unavailable",
           "The database file /data/marvilo.db cannot be used (write): database or disk is full.")),
       lead + QString::fromUtf8(" O disco está cheio: libere espaço e tente de novo. Nada foi gravado.")},
      {"a refusal of the rules",
       std::make_exception_ptr(firestore::FirestoreException("permission-denied", "no")), lead},
  };
  const screenaction::Otherwise otherwise = screenaction::saveFailure(lead);
  // The code alone does not settle the sentence. Three rows carry "unavailable": the refused
  // connection adds the network advice, the disk I/O error adds nothing, and the full disk adds
  // the advice to free space.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(otherwise(r.error), r.sentence);
  }
}

}  // namespace
