#pragma once

// An indeterminate circular progress indicator: a turning arc, animated only while visible.
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace widgets {

class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressRing(int size = 28, qreal stroke = 3, QColor color = {}, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  qreal stroke_;
  QColor color_;
  int angle_ = 0;
  QTimer timer_;
};

}  // namespace widgets
