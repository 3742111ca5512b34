#pragma once

// A small rounded box with a text and, when closable, a close icon at its end. A press on the chip (not on
// its close icon) emits clicked(); a press on the close icon emits closeClicked().
#include <QColor>
#include <QFont>
#include <QFrame>

class QLabel;
class QToolButton;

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

 Q_SIGNALS:
  void clicked();
  void closeClicked();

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
};
