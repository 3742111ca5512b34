#include <gtest/gtest.h>

#include "features/workspace/data/workspace_error_mapper.h"
#include "features/workspace/domain/workspace_exception.h"
#include "platform/firebase/auth_client.h"
#include "platform/firebase/firestore.h"
#include "platform/firebase/value.h"

using workspaces::WorkspaceErrorMapper;

namespace {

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
  auto map = [](auto e) { return WorkspaceErrorMapper::fromObject(std::make_exception_ptr(e), "Falhou."); };
  EXPECT_EQ(map(workspaces::WorkspaceException("Informe o nome do workspace")),
            "Informe o nome do workspace");
  EXPECT_EQ(map(workspaces::InvitesException("Convite expirado.")), "Convite expirado.");
  EXPECT_EQ(map(std::runtime_error("Exception: Algo deu errado. Exception: b")),
            "Algo deu errado. Exception: b");
  EXPECT_EQ(map(firestore::TypeError("key \"nome\": expected string")), "Falhou.");
  EXPECT_EQ(map(std::out_of_range("index")), "Falhou.");
  EXPECT_EQ(map(42), "Falhou.");
  EXPECT_EQ(map(firestore::FirestoreException("permission-denied", "Exception: x")),
            "Sem permissão para esta ação.");
  EXPECT_EQ(map(firestore::FirestoreException("aborted", "x")), "Falhou. (aborted)");
  EXPECT_EQ(map(firebaseauth::AuthError("unavailable")), "Serviço indisponível. Tente novamente.");
  EXPECT_EQ(WorkspaceErrorMapper::fromObject(nullptr), "Não foi possível concluir a operação.");
}

}  // namespace
