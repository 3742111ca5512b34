#pragma once

// A centred message block for empty, failed and restricted states: the title, and the subtitle under it when
// there is one; at most 420 wide.
#include <optional>

#include <QString>
#include <QWidget>

class QLabel;

namespace widgets {

class PlaceholderSection : public QWidget {
  Q_OBJECT

 public:
  explicit PlaceholderSection(const QString& title, std::optional<QString> subtitle = std::nullopt,
                              QWidget* parent = nullptr);

  QString title() const;
  std::optional<QString> subtitle() const;
  void setTexts(const QString& title, std::optional<QString> subtitle = std::nullopt);

  static constexpr int maxWidth = 420;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitBlock();

  QWidget* block_;
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace widgets
