#pragma once

// One press of a print, reprint or save control does its work once, whatever clicks follow: a control is
// held from the press that starts its work until a double-click interval after that work ends, and presses
// on a held control are ignored. Controls are told apart by a key (a fichela id, a log entry id), so other
// rows stay usable meanwhile. The wait after the work comes from an injected scheduler, so tests move a fake
// clock instead of waiting.
#include <chrono>

#include <QHash>
#include <QString>

#include "platform/time/scheduler.h"

namespace widgets {

class PressGuard {
 public:
  explicit PressGuard(timekit::Scheduler& scheduler);
  ~PressGuard();
  PressGuard(const PressGuard&) = delete;
  PressGuard& operator=(const PressGuard&) = delete;

  // True when the press on `key` may start its work (the key is then held); false while it is held.
  bool tryBegin(const QString& key);
  // The work of `key` has ended: the key is let go once the settle time has passed.
  void end(const QString& key);
  bool isHeld(const QString& key) const { return held_.contains(key); }

  // How long after its work a control stays held: longer than the desktop's double-click interval, so the
  // second click of a slow double click (400 ms apart) still falls inside it.
  static std::chrono::milliseconds settleTime();

 private:
  timekit::Scheduler& scheduler_;
  // Held keys, with the timer that lets each go (0 while its work runs).
  QHash<QString, timekit::Scheduler::TimerId> held_;
};

}  // namespace widgets
