#pragma once

// A signed-in user with an active workspace over the embedded backend, and connected USB devices that a
// test scripts: the discovery service is the real polling service over a scripted device source, polled on
// a fake scheduler, so a test decides when the next device list is published.
#include <chrono>
#include <memory>

#include "features/accounts_backend.h"
#include "features/auth/data/auth_providers.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"
#include "services/usb/usb_device_service.h"

namespace sessiontest {

class ScriptedDevices final : public usb::UsbDeviceSource {
 public:
  QCoro::Task<usb::UsbDeviceList> query() override {
    ++queries;
    // A copy: g++ 12 moves a member named in co_return, which would empty the script after one query.
    usb::UsbDeviceList found = devices;
    co_return found;
  }
  usb::UsbDeviceList devices;
  int queries = 0;
};

inline usb::UsbDevice device(const QString& id, const QString& label = QStringLiteral("Zebra")) {
  return usb::UsbDevice{id, label};
}

struct Session {
  Session() {
    impressoras::installUsbDeviceServiceFactory(
        [this] { return std::make_shared<usb::IoUsbDeviceService>(devices, usbScheduler, kPoll); });
  }
  ~Session() { impressoras::installUsbDeviceServiceFactory({}); }

  // A new account, signed in.
  QString signUp(const QString& email, const QString& nome) {
    const QString uid = backend.createAccount(email, nome);
    EXPECT_TRUE(testsupport::waitUntil([&] {
      const auto user = container.read(auth::currentUserProvider);
      return user && user->uid == uid;
    }));
    return uid;
  }
  workspace::UserWorkspace createWorkspace(const QString& nome, const QString& uid) {
    return testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace(nome, uid));
  }
  // Waits until the active workspace has settled on `id` ("" for none).
  bool waitForActive(const QString& id) {
    return testsupport::waitUntil([&] {
      const auto state = container.read(workspace::activeWorkspaceProvider);
      const auto active = workspace::activeWorkspaceOf(state);
      return !state.isLoading() && (active ? active->workspace.id : QString()) == id;
    });
  }
  void select(const workspace::UserWorkspace& workspace) {
    testsupport::run(container.notifier(workspace::activeWorkspaceProvider).selectWorkspace(workspace));
  }
  // The devices the next query finds; the poll after the current wait publishes them.
  void connect(usb::UsbDeviceList list) {
    devices->devices = std::move(list);
    usbScheduler.advance(kPoll);
    testsupport::drainEvents();
  }

  static constexpr std::chrono::milliseconds kPoll{2000};
  accountstest::Backend backend;
  timekit::FakeScheduler usbScheduler{backend.clock};
  std::shared_ptr<ScriptedDevices> devices = std::make_shared<ScriptedDevices>();
  cells::Container container;  // last: goes first, ending its subscriptions while the rest still lives
};

}  // namespace sessiontest
