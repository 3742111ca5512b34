#pragma once

#include <QPointer>
#include <QWidget>

#include "shared/router/router.h"

class QVBoxLayout;

namespace router {

// Shows the page of the router's current location and follows its navigations. Between two child routes of
// the shell the shell page stays and only its child page is replaced. Pages left behind are deleted with
// deleteLater(), so a handler still running on a page that navigated away finishes safely.
class RouterView : public QWidget {
 public:
  explicit RouterView(Router& router, QWidget* parent = nullptr);

  // The page filling the view: a top-level page, the shell page, or the error page.
  QWidget* page() const { return page_; }
  // The child page inside the shell; null outside the shell.
  QWidget* childPage() const { return child_; }

 private:
  void show(const RouteState& state);
  void replacePage(QWidget* page);
  static void retire(QWidget* w);

  Router& router_;
  QVBoxLayout* layout_;
  QPointer<QWidget> page_;
  QPointer<ShellPage> shellPage_;
  const ShellRoute* shell_ = nullptr;
  QPointer<QWidget> child_;
};

}  // namespace router
