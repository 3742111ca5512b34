#pragma once

// Whether the window has a display to go to, asked before Qt is started: with none, Qt would end the process
// with an abort (code 134) and its own advice to reinstall, which is not what is wrong.
#include <functional>
#include <optional>

#include <QProcessEnvironment>
#include <QString>

namespace hostdisplay {

// The sentence for standard error when the environment names no display that the chosen platform plug-in
// needs (X11: DISPLAY; Wayland: WAYLAND_DISPLAY or its default socket); none when one is named, or when the
// plug-in is one that needs none (offscreen, vnc, a framebuffer), whose start is left to Qt.
std::optional<QString> missingDisplay(const QProcessEnvironment& env);

// Runs `makeApplication` with Qt's messages about its platform plug-in held back. When the plug-in cannot
// start (a display named but not reachable), `failed` is called with our own sentence and the process ends
// with exit code 1 instead of Qt's abort; otherwise the held messages are let through as they came.
void whileStartingQt(const std::function<void()>& makeApplication, void (*failed)(const QString& sentence));

}  // namespace hostdisplay
