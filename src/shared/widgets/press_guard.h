#pragma once

// One press of a print or reprint control does its work once: a control is held from the press that starts
// its work until that work ends, and presses on a held control are ignored. Controls are told apart by a key
// (a fichela id, a log entry id), so other rows stay usable meanwhile. Once the work has ended the control
// takes the next press at once; the second click of a double click is no press at all (the views that paint
// these controls leave Qt's double-click event unanswered).
#include <QSet>
#include <QString>

namespace widgets {

class PressGuard {
 public:
  PressGuard() = default;
  PressGuard(const PressGuard&) = delete;
  PressGuard& operator=(const PressGuard&) = delete;

  // True when the press on `key` may start its work (the key is then held); false while it is held.
  bool tryBegin(const QString& key);
  // The work of `key` has ended: the key takes presses again.
  void end(const QString& key) { held_.remove(key); }
  bool isHeld(const QString& key) const { return held_.contains(key); }

 private:
  QSet<QString> held_;
};

}  // namespace widgets
