#pragma once

// The dark bar pinned to the bottom of the fichela list in selection mode: how many are selected, select all
// visible, clear, the copies per fichela and the print button.
#include <functional>

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
namespace widgets {
class ProgressRing;
}  // namespace widgets

namespace fichelas {

class BulkPrintBar : public QWidget {
  Q_OBJECT

 public:
  explicit BulkPrintBar(QWidget* parent = nullptr);

  // `canPrint`: the screen hands a print action (something selected and no bulk print running).
  void setState(int selectedCount, int visibleCount, bool isPrinting, bool canPrint);
  void setOnSelectAll(std::function<void()> fn) { onSelectAll_ = std::move(fn); }
  void setOnClear(std::function<void()> fn) { onClear_ = std::move(fn); }
  void setOnPrint(std::function<void()> fn) { onPrint_ = std::move(fn); }

  QLabel* countLabel() const { return count_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  QPushButton* clearButton() const { return clear_; }
  QLineEdit* copiesField() const { return copies_; }
  QPushButton* printButton() const { return print_; }

 protected:
  void paintEvent(class QPaintEvent* event) override;
  void resizeEvent(class QResizeEvent* event) override;

 private:
  QLabel* count_;
  QPushButton* selectAll_;
  QPushButton* clear_;
  QLineEdit* copies_;
  QPushButton* print_;
  widgets::ProgressRing* ring_;
  std::function<void()> onSelectAll_;
  std::function<void()> onClear_;
  std::function<void()> onPrint_;
};

}  // namespace fichelas
