#pragma once

// The common frame of the three authentication pages and its two small views.
#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace auth {

// A style sheet rule for the widget named `objectName`: `rgb` at 8 % opacity as fill, at 30 % as border,
// corners of radius 6.
QString tintedBoxStyle(const char* objectName, QRgb rgb);

// A page centred in the window, scrollable, with a margin of 24 and a content column at most 400 wide: the
// brand logo, the product word, the title, the subtitle, then the form stretched to the column's width.
class AuthLayout : public QWidget {
  Q_OBJECT

 public:
  AuthLayout(const QString& title, const QString& subtitle, QWidget* child, QWidget* parent = nullptr);

  QString title() const;
  QString subtitle() const;
  QWidget* child() const { return child_; }

  static constexpr int maxContentWidth = 400;

 private:
  QLabel* title_;
  QLabel* subtitle_;
  QWidget* child_;
};

// The failure of an operation: the message in the error red on a faint red box.
class AuthErrorBanner : public QWidget {
  Q_OBJECT

 public:
  explicit AuthErrorBanner(QWidget* parent = nullptr);
  void setMessage(const QString& message);
  QString message() const;

 private:
  QLabel* text_;
};

// A text link of the authentication pages: sans 13, medium weight, colour 0xFF7A2A0C, no inner margin.
class AuthLinkButton : public QPushButton {
  Q_OBJECT

 public:
  explicit AuthLinkButton(const QString& label, QWidget* parent = nullptr);
};

}  // namespace auth
