#pragma once

// Typing any text into a widget as key events (QTest::keyClicks handles ASCII only).
#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace testtyping {

inline void type(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

}  // namespace testtyping
