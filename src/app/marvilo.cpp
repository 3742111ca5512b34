#include "app/marvilo.h"

#include <exception>

#include <QApplication>
#include <QVBoxLayout>

#include "app/router/app_router.h"
#include "features/workspace/application/workspace_providers.h"
#include "platform/cells/cells.h"
#include "shared/router/router_view.h"
#include "shared/theme/app_theme.h"
#include "shared/widgets/placeholder_section.h"
#include "shared/widgets/snackbar_host.h"

Marvilo::Marvilo(std::unique_ptr<cells::Container> container, QWidget* parent)
    : QWidget(parent), container_(std::move(container)) {
  setObjectName(QStringLiteral("Marvilo"));
  setWindowTitle(title);
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  const theme::AppThemeData appThemeData = theme::AppTheme::light();
  if (app) appThemeData.applyBaseTo(*app);
  theme::AppTheme::setRole(this, "page");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  try {
    const std::shared_ptr<router::Router> router = container_->read(approuter::routerProvider);
    view_ = new router::RouterView(*router);
    layout->addWidget(view_);
  } catch (const std::exception& e) {
    // Without the cloud clients nothing can be shown; say so instead of failing silently.
    layout->addWidget(new widgets::PlaceholderSection(
        QStringLiteral("Não foi possível iniciar o aplicativo."), QString::fromUtf8(e.what())));
  }
  lostWorkspace_.emplace(container_->listen(
      workspace::lostWorkspaceNoticeProvider, [this](const workspace::LostWorkspaceNotice& notice) {
        if (notice.count > 0)
          widgets::showSnackbar(this, workspace::lostWorkspaceMessage(notice.workspaceName, notice.unsaved));
      }));
  // Last: the first page was built and put in place without restyling at each step; the sheet now styles
  // it once.
  if (app) appThemeData.applyStyleSheetTo(*app);
}

Marvilo::~Marvilo() {
  // Pages subscribe to cells: they go before the container does.
  const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  qDeleteAll(children);
  lostWorkspace_.reset();
  container_.reset();
}
