#pragma once

// The one view that shows a rendered label: a framed panel with a header ("Preview" and "Atualizar"), the
// label's size as a caption, a canvas with the PNG fitted to the label's proportions, and a hint line. A tap
// on the image opens a zoom dialog. The panel makes no requests: its owner fetches the image, keeps the
// loading and failure flags and hands the panel its new state whenever one of them changes.
#include <functional>
#include <optional>

#include <QByteArray>
#include <QFrame>
#include <QSizeF>

#include "features/templates/domain/label_dimensions.h"

class QLabel;
class QPushButton;

namespace templates {

class PreviewCanvas;

class TemplatePreviewPanel : public QFrame {
  Q_OBJECT

 public:
  // What the owner passes on every change.
  struct State {
    bool isLoading = false;
    bool isFailed = false;  // the owner's last request gave no image
    std::optional<QByteArray> pngBytes;
    LabelDimensions dimensions;
    DimensionUnit unit = DimensionUnit::mm;  // the caption and the zoom title state the size in it
  };

  // `compact` limits the canvas height to 180.
  explicit TemplatePreviewPanel(bool compact = false, QWidget* parent = nullptr);
  // Called on "Atualizar" while no preview is loading.
  void setOnRefresh(std::function<void()> onRefresh) { onRefresh_ = std::move(onRefresh); }

  void setState(State state);
  const State& state() const { return state_; }

  // The box of `aspectRatio` (width / height) that fits the bounds: width first, height-bound only when the
  // width-first height is greater than the available height.
  static QSizeF fitSize(double aspectRatio, double availableHeight, double availableWidth);

  static inline const QString failedHint =
      QStringLiteral("Preview indisponível. Verifique o ZPL ou a conexão.");
  static inline const QString zoomHint = QStringLiteral("Clique na fichela para ampliar.");
  static inline const QString emptyHint = QStringLiteral("Clique em Atualizar para gerar o preview.");

 private:
  std::function<void()> onRefresh_;
  State state_;
  QPushButton* refresh_;
  QLabel* caption_;
  templates::PreviewCanvas* canvas_;
  QLabel* hint_;
};

// Opens the zoom dialog over the window holding `from` and returns at once. The dialog keeps its own copy
// of what it shows.
void showPreviewZoom(QWidget* from, QByteArray bytes, LabelDimensions dimensions, DimensionUnit unit);

}  // namespace templates
