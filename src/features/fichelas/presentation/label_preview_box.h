#pragma once

// The rendered label of the fichela panel: "Preview" with a refresh button, the size caption, a canvas that
// fits the picture to the label's proportions (a progress ring while loading, a message without picture) and
// a hint line. Stateless: the panel owns the request and its flags and passes them in.
#include <optional>

#include <QByteArray>
#include <QWidget>

#include "features/templates/domain/label_dimensions.h"

class QLabel;
class QPushButton;
class ProgressRing;

namespace fichelas {

class LabelPreviewBox : public QWidget {
  Q_OBJECT

 public:
  explicit LabelPreviewBox(QWidget* parent = nullptr);

  void setState(bool loading, bool failed, const std::optional<QByteArray>& png, const LabelDimensions& dimensions);
  // Compact: the canvas is at most 180 high.
  void setCompact(bool compact);

  QPushButton* refreshButton() const { return refresh_; }
  QString hint() const;
  QString canvasMessage() const;
  bool showsImage() const { return !image_.isNull() && !loading_; }

 Q_SIGNALS:
  void refreshRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void placeCanvas();

  QPushButton* refresh_;
  QLabel* caption_;
  QWidget* canvas_;
  QLabel* message_;
  ProgressRing* ring_;
  QLabel* hint_;
  QPixmap image_;
  LabelDimensions dimensions_;
  bool loading_ = false;
  bool compact_ = false;
};

}  // namespace fichelas
