#pragma once

// A signed-in user with an active workspace on the embedded backend, the theme installed, and a 1280 × 720
// window to put screens in. Snackbars run on a fake scheduler, so a message stays until the test moves on.
// Connected USB devices come from a scripted list polled on a fake scheduler: none until a test plugs some.
#include <chrono>
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "features/accounts_backend.h"
#include "features/fichelas/application/fichela_providers.h"
#include "features/fichelas/presentation/fichela_folder_list.h"
#include "features/impressoras/application/usb_device_providers.h"
#include "features/templates/application/template_providers.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"
#include "features/workspace_session.h"
#include "platform/time/clock.h"
#include "platform/time/scheduler.h"
#include "shared/core/app_context.h"
#include "shared/router/router.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/snackbar_host.h"
#include "support/test_support.h"

namespace fichelatest {

inline templates::TemplateVariables labelVariables() {
  return {templates::TemplateVariable::create("nome"),
          templates::TemplateVariable::create("preco", templates::VariableType::numero),
          templates::TemplateVariable::create("codigo", templates::VariableType::codigo),
          templates::TemplateVariable::create("data", templates::VariableType::dataHora)};
}
inline const QString kLabelZpl = QStringLiteral("^XA^FO20,20^FD{{nome}} {{preco}} {{codigo}} {{data}}^FS^XZ");

inline router::RouterConfig blankRoutes() {
  const auto blank = [](const router::RouteState&) { return new QWidget; };
  router::RouterConfig config;
  config.routes = {
      router::Route{QStringLiteral("/fichelas"), blank},
      router::Route{QStringLiteral("/fichelas/:fichelaId/history"), blank},
      router::Route{QStringLiteral("/start"), blank},
  };
  config.initialLocation = QStringLiteral("/start");
  return config;
}

class ScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    impressoras::installUsbDeviceServiceFactory(
        [this] { return std::make_shared<usb::IoUsbDeviceService>(devices, usbScheduler, kDevicePoll); });
    theme::AppTypography::registerFonts();
    theme::AppTheme::light().applyTo(*qApp);
    ana = backend.createAccount("ana@example.com", "Ana");
    loja = testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace("Loja", ana))
               .workspace;
    ASSERT_TRUE(testsupport::waitUntil([&] {
      const auto state = container.read(workspace::activeWorkspaceProvider);
      return state.hasValue() && state.value().has_value();
    }));
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    widgets::SnackbarHost::install(window.get(), snackScheduler);
  }
  void TearDown() override {
    window.reset();
    testsupport::drainEvents();
    impressoras::installUsbDeviceServiceFactory({});
  }

  // The devices the next poll finds; waits until they are the latest published list.
  void connectDevices(usb::UsbDeviceList list) {
    impressoras::latestConnectedUsbDevices(container);  // starts the polling when nothing has
    const qsizetype n = list.size();
    devices->devices = std::move(list);
    usbScheduler.advance(kDevicePoll);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      return container.read(impressoras::connectedUsbDevicesProvider).hasValue() &&
             impressoras::latestConnectedUsbDevices(container).size() == n;
    }));
  }

  templates::LabelTemplate createTemplate(const QString& nome,
                                          templates::TemplateVariables variables = labelVariables(),
                                          QString zpl = kLabelZpl) {
    return testsupport::run(templates->createTemplate(loja.id, ana, nome, zpl, std::move(variables), {}));
  }
  fichelas::LabelFichela createFichela(const templates::LabelTemplate& t, const QString& nome,
                                       QStringList tags = {},
                                       std::optional<fichelas::ValoresMap> values = std::nullopt) {
    return testsupport::run(repo.createFichela(loja.id, ana, nome, t.id, std::move(tags), std::move(values)));
  }
  // Puts `screen` in the window and shows it.
  void show(QWidget* screen) {
    window->layout()->addWidget(screen);
    window->show();
    testsupport::drainEvents();
  }
  QString snackbar() { return widgets::SnackbarHost::of(window.get())->currentMessage(); }
  widgets::ModalOverlay* dialog() { return widgets::ModalOverlay::current(window.get()); }
  template <typename W = QPushButton>
  W* dialogChild(const QString& name) {
    widgets::ModalOverlay* open = dialog();
    return open ? open->findChild<W*>(name) : nullptr;
  }
  static std::string chain(QWidget* w) {
    std::string out;
    for (; w; w = w->parentWidget()) {
      out += w->objectName().toStdString() + "(" + w->metaObject()->className() +
             (w->isHidden() ? ",hidden" : "") + ") < ";
    }
    return out;
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible()) << chain(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
  }

  // The fichela list's rows are painted: they are found through its model and pressed where the view shows
  // their controls.
  using Part = fichelas::RowPart;
  static fichelas::PartRef part(Part p, int tag = -1) { return fichelas::PartRef{p, tag}; }
  // Where a control of a row is on screen (scrolled into view first); empty when the row does not show it.
  static QRect partRect(fichelas::FichelasFolderList* list, const QModelIndex& index, fichelas::PartRef p) {
    if (!index.isValid()) return {};
    list->scrollTo(index);
    testsupport::drainEvents();
    return list->partRect(index, p);
  }
  void clickPart(fichelas::FichelasFolderList* list, const QModelIndex& index, fichelas::PartRef p) {
    ASSERT_TRUE(list->isVisible());
    ASSERT_TRUE(index.isValid());
    const QRect rect = partRect(list, index, p);
    ASSERT_FALSE(rect.isEmpty()) << "row " << index.row() << " shows no part " << static_cast<int>(p.part);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }
  void clickRow(fichelas::FichelasFolderList* list, const QString& fichelaId, Part p) {
    clickPart(list, list->indexOfFichela(fichelaId), part(p));
  }
  // A tag chip of the filter row, or of a fichela's row.
  void clickTag(fichelas::FichelasFolderList* list, const QString& tag, const QString& fichelaId = {}) {
    const QModelIndex index = fichelaId.isEmpty() ? list->rows()->index(0) : list->indexOfFichela(fichelaId);
    const QStringList tags = index.data(fichelas::FichelaRowsModel::TagsRole).toStringList();
    ASSERT_TRUE(tags.contains(tag)) << tag.toStdString();
    clickPart(list, index, part(Part::Tag, static_cast<int>(tags.indexOf(tag))));
  }
  // The tooltip over a control of a row.
  static QString toolTip(fichelas::FichelasFolderList* list, const QModelIndex& index, fichelas::PartRef p) {
    const QRect rect = partRect(list, index, p);
    return rect.isEmpty() ? QStringLiteral("<not shown>") : list->toolTipAt(rect.center());
  }
  static QVariant rowData(fichelas::FichelasFolderList* list, const QString& fichelaId, int role) {
    return list->indexOfFichela(fichelaId).data(role);
  }
  static QVariant folderData(fichelas::FichelasFolderList* list, const QString& templateId,
                             int role = Qt::DisplayRole) {
    return list->indexOfFolder(templateId).data(role);
  }

  static constexpr std::chrono::milliseconds kDevicePoll{2000};
  accountstest::Backend backend;
  // Before the container, which holds the discovery service built over them.
  timekit::FakeClock usbClock;
  timekit::FakeScheduler usbScheduler{usbClock};
  std::shared_ptr<sessiontest::ScriptedDevices> devices = std::make_shared<sessiontest::ScriptedDevices>();
  cells::Container container;
  std::shared_ptr<templates::TemplateRepository> templates =
      std::make_shared<templates::TemplateRepository>(*backend.store);
  fichelas::FichelaRepository repo{*backend.store, templates};
  QString ana;
  workspace::Workspace loja;
  timekit::FakeClock snackClock;
  timekit::FakeScheduler snackScheduler{snackClock};
  std::unique_ptr<QWidget> window;
  // Pages are blank: the tests look at where the screens go.
  router::Router router{blankRoutes()};
  core::AppContext context{&container, &router};
  // Each location the router moved to, in order.
  QStringList locations;
  QMetaObject::Connection recordLocations =
      QObject::connect(&router, &router::Router::navigated, [this] { locations << router.location(); });
};

}  // namespace fichelatest
