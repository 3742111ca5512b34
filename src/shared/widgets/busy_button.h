#pragma once

// A filled button that shows a small progress ring (18 × 18, stroke 2) in place of its label while busy.
#include <QPushButton>

namespace widgets {

class ProgressRing;

class BusyButton : public QPushButton {
  Q_OBJECT

 public:
  explicit BusyButton(const QString& label, QWidget* parent = nullptr);

  // Busy: disabled, the ring instead of the label.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  QString label() const { return label_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString label_;
  ProgressRing* ring_;
  bool busy_ = false;
};

}  // namespace widgets
