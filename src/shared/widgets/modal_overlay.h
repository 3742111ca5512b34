#pragma once

// Dialogs and sheets drawn inside the window over a dimmed barrier, the product's modal look. A press on the
// barrier or Escape closes it without a result ("Cancelar"). Tab and Shift+Tab go round the panel's controls. Await `exec()` for the result code.
//
//   auto* overlay = new ModalOverlay(parentWidget, ModalOverlay::Placement::Center);
//   ... fill overlay->panel() ...
//   int code = co_await overlay->exec();   // the overlay deletes itself when it closes
//
// The overlay reports 0 (rejected) when its window goes away while it is open, so an awaiting screen always
// resumes; screens check that they still exist before using the result.
#include <functional>
#include <memory>

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>

namespace widgets {

class ModalOverlay : public QWidget {
  Q_OBJECT

 public:
  enum class Placement { Center, Bottom };
  static constexpr int Rejected = 0;
  static constexpr int Accepted = 1;

  ModalOverlay(QWidget* anchor, Placement placement, int panelWidth = 440);
  ~ModalOverlay() override;

  QFrame* panel() const { return panel_; }
  // Shows the overlay over the window (exec() does it; content is best added before).
  void open();
  // Closes the overlay with `code`; later calls do nothing.
  void finish(int code);
  bool isFinished() const { return finished_; }
  QCoro::Task<int> exec();

  // The open overlay of the window holding `widget`, topmost first; null when none.
  static ModalOverlay* current(QWidget* widget);
  // Called once with the result code when the overlay closes, also from its destructor.
  void setOnFinished(std::function<void(int code)> onFinished) { onFinished_ = std::move(onFinished); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  void complete(int code);
  // The panel's first control that takes the focus by Tab (the first field of a form); null when none.
  QWidget* firstInPanel() const;
  // Moves the focus from `from` to the next (or previous) control of the panel, round from the last to the
  // first; false when the key is left to `from`.
  bool focusNextInPanel(QWidget* from, bool forward);

  // Outlives the overlay, so an awaiting caller can be resumed after the overlay is gone.
  struct Outcome;
  std::shared_ptr<Outcome> outcome_;
  Placement placement_;
  int panelWidth_;
  QFrame* panel_;
  bool finished_ = false;
  bool opened_ = false;
  // Where the focus was when the overlay opened; it goes back there when the overlay closes.
  QPointer<QWidget> focusBefore_;
  std::function<void(int code)> onFinished_;
};

}  // namespace widgets
