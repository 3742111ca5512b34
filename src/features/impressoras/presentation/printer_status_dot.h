#pragma once

// The coloured disc that tells an online printer (green) from an offline one (red). The same two colours
// mark success and failure everywhere in the printing screens.
#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace impressoras {

class PrinterStatusDot : public QWidget {
  Q_OBJECT

 public:
  // `size` is the diameter in logical pixels: 8 in the printer selector, 10 on the printer cards.
  explicit PrinterStatusDot(bool isOnline, int size, QWidget* parent = nullptr);

  bool isOnline() const { return online_; }
  void setOnline(bool isOnline);
  int diameter() const { return size_; }

  static QColor colorFor(bool isOnline);
  // The dot alone, for places that draw icons (drop-down entries).
  static QPixmap pixmap(bool isOnline, int size);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool online_;
  int size_;
};

}  // namespace impressoras
