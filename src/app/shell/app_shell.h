#pragma once

// The frame around every main page: the side navigation at the left (220 wide) and the current page filling
// the rest. The router puts it around the pages of its shell route and hands it each new child page.
#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

#include "shared/core/app_context.h"
#include "shared/router/router.h"
#include "shared/widgets/icons.h"

class QLabel;
class QVBoxLayout;
namespace widgets {
class ElidedLabel;
class InitialsBadge;
}  // namespace widgets

namespace shell {

struct SidebarNavItem {
  QString label;
  QString path;
  widgets::AppIcon icon;
};

// One navigation link: icon and label on one line (the label cut with an ellipsis). Active: light text on a
// faint white highlight; inactive: grey; hover: white at 4 %.
class NavLink : public QWidget {
  Q_OBJECT

 public:
  NavLink(const SidebarNavItem& item, QWidget* parent = nullptr);
  const SidebarNavItem& item() const { return item_; }
  void setActive(bool active);
  bool isActive() const { return active_; }
  QString labelText() const;
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void restyle();

  SidebarNavItem item_;
  QLabel* icon_;
  QLabel* label_;
  bool active_ = false;
  bool hover_ = false;
  std::function<void()> onTap_;
};

// The active workspace at the foot of the navigation: badge, title and caption; a tap opens the workspace
// selector sheet when there is a workspace or none (not while loading or failed).
class WorkspaceFooter : public QWidget {
  Q_OBJECT

 public:
  WorkspaceFooter(const core::AppContext& context, QWidget* parent = nullptr);
  QString badgeText() const;
  QString title() const;
  QString caption() const;
  bool isTappable() const { return tappable_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  core::AppContext context_;
  widgets::InitialsBadge* badge_;
  widgets::ElidedLabel* title_;
  widgets::ElidedLabel* caption_;
  QLabel* expand_;
  bool tappable_ = false;
  bool hover_ = false;
};

class SidebarNav : public QWidget {
  Q_OBJECT

 public:
  SidebarNav(const core::AppContext& context, QWidget* parent = nullptr);

  // The entries, in order; "Membros" only for administrators of the active workspace.
  static QList<SidebarNavItem> entries();
  void setCurrentPath(const QString& path);
  QString currentPath() const { return currentPath_; }
  // The links on screen, in order.
  QList<NavLink*> visibleLinks() const;
  NavLink* link(const QString& path) const;
  WorkspaceFooter* footer() const { return footer_; }
  QWidget* logoutButton() const { return logout_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  core::AppContext context_;
  QString currentPath_;
  QList<NavLink*> links_;
  WorkspaceFooter* footer_;
  QWidget* logout_;
};

class AppShell : public router::ShellPage {
  Q_OBJECT

 public:
  AppShell(const core::AppContext& context, QWidget* parent = nullptr);
  void setChildPage(QWidget* child, const router::RouteState& state) override;
  SidebarNav* sidebar() const { return sidebar_; }
  QWidget* childPage() const { return child_; }
  // The note about the preferences file shown above the page; empty when none is shown.
  QString storageNotice() const;

 private:
  SidebarNav* sidebar_;
  QLabel* storageNotice_;
  QVBoxLayout* content_;
  QWidget* child_ = nullptr;
};

}  // namespace shell
