/*
 * Drives Qt widgets and the event loop for tests. Waiting and draining both pump events on the
 * calling thread, and a simulated wheel turn drains them afterwards so that queued effects can run
 * before it returns. Clipping is measured from live widget geometry, so the widgets must be shown
 * and laid out first. Screenshot and fixture paths hang off folders fixed at compile time.
 */
#include "support/test_support.h"

#include <QtTest/qtestspontaneevent.h>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so it is asked at least once even with a zero
  // timeout.
  while (!done()) {
    if (timer.elapsed() >= timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(1);
  }
  return true;
}

void drainEvents() {
  // Several rounds, since a handled event may post another; a chain longer than the rounds can
  // leave some queued.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void wheel(QWidget* widget, int notches, std::optional<QPoint> pos) {
  QWidget* window = widget->window();
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  const QPoint local = pos.value_or(widget->rect().center());
  const QPoint inWindow = widget->mapTo(window, local);
  // One notch is 120 units of angle delta, so 2 notches give 240 and -1 gives -120.
  QWheelEvent event(QPointF(inWindow), QPointF(widget->mapToGlobal(local)), QPoint(),
                    QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false,
                    Qt::MouseEventNotSynthesized, QPointingDevice::primaryPointingDevice());
  // Spontaneous, as from the window system: only such wheel events travel on to the parents.
  QSpontaneKeyEvent::setSpontaneous(&event);
  qApp->notify(handle, &event);
  drainEvents();
}

QStringList controlsCutSideways(QWidget* root) {
  QStringList cut;
  QWidget* window = root->window();
  const QList<QWidget*> widgets = root->findChildren<QWidget*>();
  for (QWidget* w : widgets) {
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
    if (!control || !w->isVisible()) continue;
    const int left = w->mapTo(window, QPoint(0, 0)).x();
    const int right = left + w->width();
    for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
      const int aLeft = a->isWindow() ? 0 : a->mapTo(window, QPoint(0, 0)).x();
      // Both edges are in window coordinates: a button from 180 to 240 in a window 200 wide is cut
      // on the right, since 240 > 200.
      if (left < aLeft || right > aLeft + a->width()) {
        QString name = w->objectName();
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && name.isEmpty()) name = b->text();
        if (name.isEmpty()) name = QString::fromLatin1(w->metaObject()->className());
        cut << name;
        // The first ancestor that cuts the control is enough, so it is listed once.
        break;
      }
      if (a->isWindow()) break;
    }
  }
  return cut;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = QStringLiteral(MARVILO_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

QString fixturePath(const QString& relative) {
  return QStringLiteral(MARVILO_TEST_SOURCE_DIR) + QLatin1Char('/') + relative;
}

}  // namespace testsupport
