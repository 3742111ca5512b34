#pragma once

// The print controls of a fichela row: an accent pill with print-one, quantity chips for 5, 10 and 20, and an
// arrow that opens a small menu for any other quantity. The list paints the pill on its rows (no widgets per
// row); this file holds its geometry and drawing, and the quantity menu. While its fichela prints, the pill
// is dimmed, its controls take no press and the print icon turns into a progress ring.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QRect>
#include <QToolButton>
#include <QWidget>

class QLineEdit;
class QPainter;

namespace fichelas {

using PrintQuantityCallback = std::function<void(std::int64_t quantity)>;

// The pill's controls, left to right.
enum class PillPart { None, PrintOne, Print5, Print10, Print20, More };

// The quantity a control prints (the menu arrow prints none).
std::optional<std::int64_t> pillQuantity(PillPart part);
// "Imprimir 1 fichela", "Imprimir 5 fichelas", ..., "Outra quantidade".
QString pillToolTip(PillPart part);

// Where the pill's controls are when the pill's top-left corner is at `topLeft`.
struct PrintPillGeometry {
  QRect pill;
  std::array<QRect, 5> parts;  // PrintOne, Print5, Print10, Print20, More
  std::array<QRect, 4> dividers;

  static int width();
  static constexpr int height = 32;
  static PrintPillGeometry at(const QPoint& topLeft);
  QRect rect(PillPart part) const;
  PillPart partAt(const QPoint& point) const;
};

struct PrintPillLook {
  PillPart hover = PillPart::None;
  PillPart pressed = PillPart::None;
  PillPart focus = PillPart::None;  // the keyboard's control
  bool printing = false;
  int ringAngle = 0;  // degrees, for the turning ring while printing
};

void paintPrintPill(QPainter& painter, const PrintPillGeometry& geometry, const PrintPillLook& look);

// A compact chip of the quantity menu that prints a fixed quantity (its number in bold, on a light outline).
class PrintQuantityChip : public QToolButton {
  Q_OBJECT

 public:
  explicit PrintQuantityChip(std::int64_t quantity, QWidget* parent = nullptr);
  std::int64_t quantity() const { return quantity_; }
  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::int64_t quantity_;
  std::function<void()> onTap_;
};

// The content of the quantity menu: the caption, chips 1, 5, 10 and 20, and a field for any other quantity
// with a confirm button. The selected callback gets a whole number above 0; anything else typed does nothing.
class PrintQuantityMenuContent : public QWidget {
  Q_OBJECT

 public:
  explicit PrintQuantityMenuContent(QWidget* parent = nullptr);
  void setOnSelected(PrintQuantityCallback onSelected) { onSelected_ = std::move(onSelected); }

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

// Where the menu hangs: a rectangle in the host's coordinates, asked again when the window is resized
// (none: the menu stays where it is).
using MenuAnchor = std::function<std::optional<QRect>()>;

// Opens the quantity menu against the bottom edge of the anchor, at least as wide as it, inside `host`'s
// window. A chosen quantity closes the menu and then goes to `onPrint`; a press outside the menu or Escape
// closes it. Completes when the menu closes. The menu outlives whatever opened it: `onPrint` must not hold
// anything that can go away meanwhile without checking it.
QCoro::Task<void> showPrintQuantityMenu(QWidget* host, MenuAnchor anchor, PrintQuantityCallback onPrint);

// The open quantity menu's content in the window holding `widget`, or null.
PrintQuantityMenuContent* openPrintQuantityMenu(QWidget* widget);

}  // namespace fichelas
