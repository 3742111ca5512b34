// Two processes of the application on the same emulators, as two people on two machines: each opens the cloud
// backend as the start-up does, with its own application-data folder (its own saved session). The second
// process is this test program again, run with TwoProcesses.PeerMachine and told what to do through its
// environment; it reports each step on its standard output.
#include <gtest/gtest.h>

#include <iostream>

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "cloud_machine.h"

namespace {

using namespace workspace;

using cloudtest::kPassword;
using cloudtest::Machine;
constexpr auto kPatience = std::chrono::seconds(60);

// Waits until the latest value of `stream` satisfies `done`; false when it did not within kPatience or the
// stream failed.
template <typename T>
bool waitForValue(cells::Stream<T> stream, const std::function<bool(const T&)>& done) {
  std::optional<T> latest;
  std::optional<std::string> error;
  cells::Subscription s = stream.listen([&](const T& v) { latest = v; },
                                        [&](const std::exception_ptr& e) {
                                          try {
                                            std::rethrow_exception(e);
                                          } catch (const std::exception& x) {
                                            error = x.what();
                                          }
                                        });
  const bool ok = testsupport::waitUntil([&] { return error || (latest && done(*latest)); }, kPatience);
  EXPECT_FALSE(error) << *error;
  return ok && !error;
}

void say(const QString& line) { std::cout << "peer: " << line.toStdString() << std::endl; }

// The second machine. Without the parent's instructions there is nothing to do.
TEST(TwoProcesses, PeerMachine) {
  const QString project = qEnvironmentVariable("MARVILO_PEER_PROJECT");
  if (project.isEmpty()) GTEST_SKIP() << "runs only as the second process of TwoProcesses";
  const QString email = qEnvironmentVariable("MARVILO_PEER_EMAIL");
  const QString workspaceId = qEnvironmentVariable("MARVILO_PEER_WORKSPACE");
  QTemporaryDir folder;
  Machine bia(project, folder.path());
  testsupport::run(bia.accountsService->signUp(email, QStringLiteral("Bia"), kPassword));
  say(QStringLiteral("signed up"));

  QList<WorkspaceInvite> pending;
  ASSERT_TRUE(waitForValue<QList<WorkspaceInvite>>(bia.invites->watchPendingInvitesForEmail(email),
                                                   [&](const QList<WorkspaceInvite>& list) {
                                                     pending = list;
                                                     return !list.isEmpty();
                                                   }));
  ASSERT_EQ(pending.size(), 1);
  ASSERT_EQ(pending[0].workspaceId, workspaceId);
  testsupport::run(bia.invites->acceptInvite(pending[0].id, email, bia.uid()));
  say(QStringLiteral("accepted"));

  QString seen;
  ASSERT_TRUE(waitForValue<QList<templates::TemplateListItem>>(
      bia.templates->watchTemplates(workspaceId), [&](const QList<templates::TemplateListItem>& list) {
        for (const templates::TemplateListItem& t : list)
          if (t.template_.nome == QLatin1String("Caixa")) seen = t.template_.id;
        return !seen.isEmpty();
      }));
  say(QStringLiteral("saw template ") + seen);
}

TEST(TwoProcesses, AnInvitationSentInOneIsAcceptedInTheOtherAndATemplateSavedInOneAppearsLiveInTheOther) {
  const QString project = cloudtest::projectUnderRules(QStringLiteral("two"));

  QTemporaryDir anaFolder;
  Machine ana(project, anaFolder.path());
  const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
  testsupport::run(
      ana.accountsService->signUp("ana+" + tag + "@example.com", QStringLiteral("Ana"), kPassword));
  const QString ws =
      testsupport::run(ana.workspaces->createWorkspace(QStringLiteral("Acme"), ana.uid())).workspace.id;
  const QString biaEmail = "bia+" + tag + "@example.com";
  testsupport::run(ana.invites->createOrResendInvite(ana.uid(), biaEmail, ws, QStringLiteral("Acme")));

  QProcess peer;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MARVILO_PEER_PROJECT"), project);
  env.insert(QStringLiteral("MARVILO_PEER_EMAIL"), biaEmail);
  env.insert(QStringLiteral("MARVILO_PEER_WORKSPACE"), ws);
  peer.setProcessEnvironment(env);
  peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QByteArray output;
  QObject::connect(&peer, &QProcess::readyReadStandardOutput,
                   [&] { output += peer.readAllStandardOutput(); });
  peer.start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=TwoProcesses.PeerMachine")});
  ASSERT_TRUE(peer.waitForStarted());

  // Bia's acceptance in the other process reaches Ana's member list by itself.
  EXPECT_TRUE(waitForValue<QList<WorkspaceMemberProfile>>(
      ana.members->watchWorkspaceMembers(ws),
      [](const QList<WorkspaceMemberProfile>& m) { return m.size() == 2; }))
      << output.toStdString();
  // The peer says so once its commit has returned, which can come after the change reached Ana's listener.
  EXPECT_TRUE(testsupport::waitUntil([&] { return output.contains("peer: accepted"); }, kPatience))
      << output.toStdString();

  const templates::LabelTemplate caixa = testsupport::run(
      ana.templates->createTemplate(ws, ana.uid(), QStringLiteral("Caixa"), QStringLiteral("^XA^FDx^XZ"), {},
                                    templates::LabelDimensions{}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return peer.state() == QProcess::NotRunning; }, kPatience));
  output += peer.readAllStandardOutput();
  if (peer.state() != QProcess::NotRunning) {
    peer.kill();
    peer.waitForFinished();
  }
  EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(("peer: saw template " + caixa.id).toUtf8())) << output.toStdString();
}

}  // namespace
