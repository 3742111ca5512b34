#pragma once

// Short messages over the window, each shown for 4 seconds. One host lives on each top-level window; a screen
// reaches it with `showSnackbar(this, text)`. A new message replaces the one on screen.
// The timing comes from an injected scheduler, so tests move a fake clock instead of waiting.
//
// A message always sits at the bottom centre of the page (right of the side navigation, below the page's
// top bar), raised just above the controls it would cover there (a button, a field, the place of the last
// press), so it never covers the title, the navigation or the control that was pressed, and the buttons a
// user needs next stay in reach. Lines break at spaces only, so an identifier such as 0x0A5F:0x0120 stays
// whole.
#include <chrono>
#include <optional>

#include <QString>
#include <QWidget>

#include "platform/time/scheduler.h"

class QLabel;

namespace widgets {

class SnackbarHost : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds duration{4000};

  // Puts a host on `window` (its top-level widget) using `scheduler`, replacing any host there.
  static SnackbarHost* install(QWidget* window, timekit::Scheduler& scheduler);
  // The host of the window that holds `widget`; one with the application's scheduler is created when the
  // window has none.
  static SnackbarHost* of(QWidget* widget);

  void showMessage(const QString& message);
  // The message on screen, or an empty text when none is shown.
  QString currentMessage() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SnackbarHost(QWidget* window, timekit::Scheduler& scheduler);
  ~SnackbarHost() override;
  void place();
  void dismiss();

  timekit::Scheduler& scheduler_;
  QLabel* label_;
  QString message_;
  timekit::Scheduler::TimerId timer_ = 0;
  bool timerPending_ = false;
  // Where the last press in the window was, in the window's coordinates.
  std::optional<QPoint> lastPress_;
};

// Shows `message` for 4 seconds on the window that holds `from`.
void showSnackbar(QWidget* from, const QString& message);

// Messages keep clear of `widget` as they do of controls: for the caption that names a control (the user
// reads it to know what the control is), which is no control itself.
void keepClearOfMessages(QWidget* widget);

}  // namespace widgets
