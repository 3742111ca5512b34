// The start-up benchmark's baseline: the smallest Qt Widgets program with a window like the application's
// (1280 x 720, one line of text), built with the same toolchain. It closes itself once the window has
// been painted for the first time, as the host does under MARVILO_EXIT_AFTER_FIRST_FRAME.
#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class CloseAfterFirstFrame : public QObject {
 public:
  explicit CloseAfterFirstFrame(QWidget* window) : QObject(window), window_(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!fired_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      fired_ = true;
      // Said the way the host says its first rows are painted, so both are timed to the same kind of line.
      QTimer::singleShot(0, window_, [w = window_] {
        std::fputs("first-frame\n", stdout);
        std::fflush(stdout);
        w->close();
      });
    }
    return false;
  }

 private:
  QWidget* window_;
  bool fired_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  (void)argc;
  QApplication app(qtArgc, qtArgv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("baseline"));
  window.move(10, 10);
  window.resize(1280, 720);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("baseline")), 0, Qt::AlignCenter);
  // Left open for the idle measurement (scripts/bench-idle).
  if (!qEnvironmentVariableIsSet("BASELINE_STAY_OPEN")) app.installEventFilter(new CloseAfterFirstFrame(&window));
  window.show();
  return app.exec();
}
