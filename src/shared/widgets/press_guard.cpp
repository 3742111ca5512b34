#include "shared/widgets/press_guard.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace widgets {

PressGuard::PressGuard(timekit::Scheduler& scheduler) : scheduler_(scheduler) {}

PressGuard::~PressGuard() {
  for (const timekit::Scheduler::TimerId timer : std::as_const(held_)) {
    if (timer != 0) scheduler_.cancel(timer);
  }
}

std::chrono::milliseconds PressGuard::settleTime() {
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  return std::chrono::milliseconds(qMax(400, interval) + 200);
}

bool PressGuard::tryBegin(const QString& key) {
  if (held_.contains(key)) return false;
  held_.insert(key, 0);
  return true;
}

void PressGuard::end(const QString& key) {
  auto it = held_.find(key);
  if (it == held_.end()) return;
  if (it.value() != 0) scheduler_.cancel(it.value());
  it.value() = scheduler_.schedule(settleTime(), [this, key] { held_.remove(key); });
}

}  // namespace widgets
