#pragma once

// What the template screen tests share: the embedded backend with a signed-in user, a router whose pages are
// blank (the tests read where it went), a 1280 × 720 window with a snackbar host on a fake clock, the theme,
// and a small HTTP server on 127.0.0.1 standing for the rendering service.
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "features/accounts_backend.h"
#include "features/templates/application/template_providers.h"
#include "features/templates/data/labelary_preview_service.h"
#include "features/workspace/application/workspace_providers.h"
#include "features/workspace/data/workspace_repository.h"
#include "platform/http/qt_http_client.h"
#include "shared/core/app_context.h"
#include "shared/router/router.h"
#include "shared/theme/app_theme.h"
#include "shared/theme/app_typography.h"
#include "shared/widgets/modal_overlay.h"
#include "shared/widgets/snackbar_host.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

namespace templatescreens {

// A small PNG that looks like a printed label.
inline QByteArray labelPng(int width = 400, int height = 600) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font(theme::AppTypography::sansFamily);
  font.setPixelSize(width / 12);
  font.setWeight(QFont::DemiBold);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(width * 0.12, height * 0.14), QStringLiteral("Produto X"));
  font.setPixelSize(width / 16);
  font.setWeight(QFont::Normal);
  painter.setFont(font);
  painter.drawText(QPointF(width * 0.12, height * 0.24), QStringLiteral("R$ 29,90"));
  // A bar code.
  int x = static_cast<int>(width * 0.12);
  for (int i = 0; x < width * 0.88; ++i) {
    const int bar = 2 + (i * 7) % 5;
    if (i % 2 == 0)
      painter.fillRect(x, static_cast<int>(height * 0.62), bar, static_cast<int>(height * 0.22), Qt::black);
    x += bar + 1;
  }
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

using PreviewServer = testsupport::LoopbackHttpServer;

// Pages are blank widgets: the tests look at the router's location.
inline router::RouterConfig blankRoutes() {
  const auto blank = [](const router::RouteState&) { return new QWidget; };
  router::RouterConfig config;
  config.routes = {
      router::Route{QStringLiteral("/templates"), blank},
      router::Route{QStringLiteral("/templates/new"), blank},
      router::Route{QStringLiteral("/templates/:templateId"), blank},
      router::Route{QStringLiteral("/templates/:templateId/history"), blank},
      router::Route{QStringLiteral("/start"), blank},
  };
  config.initialLocation = QStringLiteral("/start");
  return config;
}

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    theme::AppTypography::registerFonts();
    theme::AppTheme::light().applyTo(*qApp);
    ana = backend.createAccount(QStringLiteral("ana@example.com"), QStringLiteral("Ana"));
    window.resize(1280, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    snackbar = widgets::SnackbarHost::install(&window, snackScheduler);
    server.answer(200, labelPng());
  }
  ~ScreenTest() override {
    // Screens go before the cells and the backend they use.
    while (widgets::ModalOverlay* overlay = widgets::ModalOverlay::current(&window))
      overlay->finish(widgets::ModalOverlay::Rejected);
    delete screen;
    testsupport::drainEvents();
  }

  // A workspace that becomes the active one.
  workspace::UserWorkspace activeWorkspace(const QString& nome = QStringLiteral("Galpão")) {
    const auto created =
        testsupport::run(workspace::WorkspaceRepository(backend.store).createWorkspace(nome, ana));
    EXPECT_TRUE(testsupport::waitUntil([&] {
      const auto active = workspace::activeWorkspaceOf(container.read(workspace::activeWorkspaceProvider));
      return active && active->workspace.id == created.workspace.id;
    }));
    return created;
  }

  templates::LabelTemplate createTemplate(const QString& workspaceId, const QString& nome, const QString& zpl,
                                          const templates::TemplateVariables& variables,
                                          const templates::LabelDimensions& dimensions = {}) {
    return testsupport::run(repo.createTemplate(workspaceId, ana, nome, zpl, variables, dimensions));
  }

  // Puts `widget` in the window and shows it.
  template <typename W>
  W* place(W* widget) {
    screen = widget;
    window.layout()->addWidget(widget);
    window.show();
    testsupport::drainEvents();
    return widget;
  }

  // The router's location once the queued navigation ran.
  QString location() {
    testsupport::drainEvents();
    return router.location();
  }

  QString snackbarText() { return snackbar->currentMessage(); }

  std::shared_ptr<templates::LabelaryPreviewService> previewService() {
    return std::make_shared<templates::LabelaryPreviewService>(std::make_shared<http::QtHttpClient>(),
                                                               server.base());
  }

  accountstest::Backend backend;
  cells::Container container;
  router::Router router{blankRoutes()};
  core::AppContext context{&container, &router};
  templates::TemplateRepository repo{*backend.store};
  QString ana;
  timekit::FakeClock snackClock;
  timekit::FakeScheduler snackScheduler{snackClock};
  PreviewServer server;
  QWidget window;
  widgets::SnackbarHost* snackbar = nullptr;
  QWidget* screen = nullptr;
};

}  // namespace templatescreens
