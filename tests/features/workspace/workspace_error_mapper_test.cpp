/*
 * Checks how failures turn into the sentence shown to the user. The first test passes codes
 * straight to fromFirebaseException; the others wrap exceptions in an exception_ptr for
 * fromObject, which yields the exception's own text, a fixed sentence or the caller's fallback.
 * The last test damages a real file in a temporary directory to get a failure from the store
 * itself.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "features/workspace/data/workspace_error_mapper.h"
#include "features/workspace/domain/workspace_exception.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"
#include "platform/firebase/value.h"
#include "platform/prefs/prefs_store.h"

using workspace::WorkspaceErrorMapper;

namespace {

// Three codes replace the fallback entirely; other codes are appended to it in brackets. Matching
// is case-sensitive, so PERMISSION-DENIED misses its sentence and gives "Falhou.
// (PERMISSION-DENIED)".
TEST(WorkspaceErrorMapper, CodeTable) {
  struct Row {
    const char* code;
    QString fallback;
    QString message;
  };
  const Row rows[] = {
      {"permission-denied", "Falhou.", "Sem permissão para esta ação."},
      {"unavailable", "Falhou.", "Serviço indisponível. Tente novamente."},
      {"deadline-exceeded", "Falhou.", "Tempo esgotado. Tente novamente."},
      {"not-found", "Não foi possível enviar o convite.", "Não foi possível enviar o convite. (not-found)"},
      {"PERMISSION-DENIED", "Falhou.", "Falhou. (PERMISSION-DENIED)"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(WorkspaceErrorMapper::fromFirebaseException(r.code, r.fallback), r.message);
  EXPECT_EQ(WorkspaceErrorMapper::fromFirebaseException("aborted"),
            "Não foi possível concluir a operação. (aborted)");
}

TEST(WorkspaceErrorMapper, ExpectedFailuresGiveTheirTextAndFaultsTheFallback) {
  // Taking e by value with its deduced type makes the pointer hold exactly that type, which is
  // what fromObject has to tell apart.
  auto map = [](auto e) { return WorkspaceErrorMapper::fromObject(std::make_exception_ptr(e), "Falhou."); };
  EXPECT_EQ(map(workspace::WorkspaceException("Informe o nome do workspace")),
            "Informe o nome do workspace");
  EXPECT_EQ(map(workspace::InvitesException("Convite expirado.")), "Convite expirado.");
  // Only the leading "Exception: " is dropped; the second one belongs to the message and stays.
  EXPECT_EQ(map(std::runtime_error("Exception: Algo deu errado. Exception: b")),
            "Algo deu errado. Exception: b");
  EXPECT_EQ(map(firestore::TypeError("key \"nome\": expected string")), "Falhou.");
  EXPECT_EQ(map(std::out_of_range("index")), "Falhou.");
  // An int does not derive from std::exception, so handling only that base would let it escape.
  EXPECT_EQ(map(42), "Falhou.");
  // The code decides here, and the exception's own message is discarded.
  EXPECT_EQ(map(firestore::FirestoreException("permission-denied", "Exception: x")),
            "Sem permissão para esta ação.");
  EXPECT_EQ(map(firestore::FirestoreException("aborted", "x")), "Falhou. (aborted)");
  EXPECT_EQ(map(firebaseauth::AuthError("unavailable")), "Serviço indisponível. Tente novamente.");
  // The save sentences' "no connection" cause is theirs alone: the workspace actions keep their own words.
  EXPECT_EQ(map(firestore::FirestoreException("unavailable", "failed to connect to all addresses")),
            "Serviço indisponível. Tente novamente.");
  EXPECT_EQ(map(firestore::FirestoreException("deadline-exceeded", "Deadline Exceeded")),
            "Tempo esgotado. Tente novamente.");
  // A null pointer holds nothing to rethrow, and std::rethrow_exception requires a non-null one,
  // so this must yield the default sentence without rethrowing.
  EXPECT_EQ(WorkspaceErrorMapper::fromObject(nullptr), "Não foi possível concluir a operação.");
}

// The preferences store explains its failures for the console (in English, with the file's path); the user
// reads one Portuguese sentence without a path, whatever went wrong with the file.
TEST(WorkspaceErrorMapper, APreferencesFailureIsOnePortugueseSentenceWithoutThePath) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("preferences.json"));
  std::vector<std::exception_ptr> failures;
  {
    // The inner scope closes the file, so the broken JSON is flushed to disk before the store
    // reads it.
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ not json");
  }
  try {
    prefs::PrefsStore::open(path);
  } catch (...) {
    failures.push_back(std::current_exception());
  }
  failures.push_back(std::make_exception_ptr(
      prefs::PrefsError(QStringLiteral("The preferences could not be saved to %1: denied.").arg(path))));
  // If open accepted the damaged file, nothing would be caught and the loop would pass on one case
  // alone; the count prevents that.
  ASSERT_EQ(failures.size(), 2u);
  for (const std::exception_ptr& failure : failures) {
    const QString shown = WorkspaceErrorMapper::fromObject(failure, "Falhou.");
    EXPECT_EQ(shown, "Não foi possível ler ou salvar as preferências deste computador.");
    EXPECT_FALSE(shown.contains(QLatin1Char('/')));
  }
}

}  // namespace
