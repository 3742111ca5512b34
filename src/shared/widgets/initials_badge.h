#pragma once

// A small circle or rounded square with one or two letters: workspace and member avatars, the workspace
// badge of the side navigation.
#include <QColor>
#include <QWidget>

namespace widgets {

class InitialsBadge : public QWidget {
  Q_OBJECT

 public:
  enum class Shape { Circle, Square };
  InitialsBadge(const QString& text, int size, Shape shape, QColor fill, QColor textColor,
                QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  void setColors(QColor fill, QColor textColor);
  QColor fill() const { return fill_; }
  QColor textColor() const { return textColor_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Shape shape_;
  QColor fill_;
  QColor textColor_;
};

}  // namespace widgets
