#pragma once

// The print controls of a fichela row: an accent pill with print-one, quantity chips for 5, 10 and 20, and an
// arrow that opens a small menu for any other quantity. While its fichela prints, the pill is dimmed, its
// controls are disabled and the print icon turns into a progress ring.
#include <cstdint>
#include <functional>

#include <QCoroTask>
#include <QFrame>
#include <QToolButton>
#include <QWidget>

class QLineEdit;
class ProgressRing;

namespace fichelas {

using PrintQuantityCallback = std::function<void(std::int64_t quantity)>;

// A compact chip that prints a fixed quantity (its number in bold).
class PrintQuantityChip : public QToolButton {
  Q_OBJECT

 public:
  // `onPill`: drawn in white on the accent pill; otherwise in ink on a light outline (the quantity menu).
  PrintQuantityChip(std::int64_t quantity, bool onPill, std::function<void()> onTap,
                    QWidget* parent = nullptr);
  std::int64_t quantity() const { return quantity_; }

 private:
  std::int64_t quantity_;
};

// The thin vertical rule, 16 high, between two controls of the pill.
class PrintPillDivider : public QWidget {
  Q_OBJECT

 public:
  explicit PrintPillDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class PrintActionsPill : public QFrame {
  Q_OBJECT
  // The row sets it through the generic "printing" property of its print controls.
  Q_PROPERTY(bool printing READ isPrinting WRITE setPrinting)

 public:
  explicit PrintActionsPill(PrintQuantityCallback onPrint, QWidget* parent = nullptr);

  bool isPrinting() const { return printing_; }
  void setPrinting(bool printing);

  QToolButton* printButton() const { return print_; }
  QList<PrintQuantityChip*> chips() const { return chips_; }
  QToolButton* moreButton() const { return more_; }
  bool showsRing() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PrintQuantityCallback onPrint_;
  bool printing_ = false;
  QToolButton* print_;
  ProgressRing* ring_;
  QList<PrintQuantityChip*> chips_;
  QToolButton* more_;
};

// The content of the quantity menu: the caption, chips 1, 5, 10 and 20, and a field for any other quantity
// with a confirm button. `onSelected` gets a whole number above 0; anything else typed does nothing.
class PrintQuantityMenuContent : public QWidget {
  Q_OBJECT

 public:
  explicit PrintQuantityMenuContent(PrintQuantityCallback onSelected, QWidget* parent = nullptr);

  QList<PrintQuantityChip*> chips() const { return chips_; }
  QLineEdit* customField() const { return custom_; }
  QToolButton* submitButton() const { return submit_; }

 private:
  void submitCustom();

  PrintQuantityCallback onSelected_;
  QList<PrintQuantityChip*> chips_;
  QLineEdit* custom_;
  QToolButton* submit_;
};

// Opens the quantity menu against the bottom edge of `anchor` (the arrow button), at least as wide as it,
// inside `anchor`'s window. A chosen quantity closes the menu and then goes to `onPrint`; a press outside
// the menu or Escape closes it. Completes when the menu closes.
QCoro::Task<void> showPrintQuantityMenu(QWidget* anchor, PrintQuantityCallback onPrint);

// The open quantity menu's content in the window holding `widget`, or null.
PrintQuantityMenuContent* openPrintQuantityMenu(QWidget* widget);

}  // namespace fichelas
