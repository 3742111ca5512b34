#pragma once

// A small rounded box with a text and, when closable, a close icon at its end. A press on the chip (not on
// its close icon) calls the tap callback; a press on the close icon calls the close callback.
#include <functional>

#include <QColor>
#include <QFont>
#include <QFrame>

class QLabel;
class QToolButton;

namespace widgets {

struct ChipLook {
  QColor fill;
  QColor border;
  QColor text;
  QFont font;
  int radius = 8;
  int horizontalPadding = 8;
  int verticalPadding = 4;
};

class Chip : public QFrame {
  Q_OBJECT

 public:
  Chip(const QString& text, const ChipLook& look, bool closable = false, QWidget* parent = nullptr);

  QString text() const;
  void setLook(const ChipLook& look);
  const ChipLook& look() const { return look_; }
  QToolButton* closeButton() const { return close_; }
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ChipLook look_;
  QLabel* label_;
  QToolButton* close_ = nullptr;
  bool pressed_ = false;
  std::function<void()> onTap_;
  std::function<void()> onClose_;
};

}  // namespace widgets
