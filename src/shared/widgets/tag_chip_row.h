#pragma once

// Tags as small tappable chips in a wrapping row, at most one highlighted. Controlled: the caller passes the
// tags and the highlighted one and receives taps through `onTap`. An empty list shows nothing and takes no
// space. Chips are kept by tag across updates.
#include <functional>
#include <optional>

#include <QStringList>
#include <QWidget>

#include "shared/widgets/keyed_rows.h"

namespace widgets {

class Chip;
class FlowLayout;

class TagChipRow : public QWidget {
  Q_OBJECT

 public:
  explicit TagChipRow(QWidget* parent = nullptr);

  void setTags(const QStringList& tags, std::optional<QString> selectedTag = std::nullopt);
  void setOnTap(std::function<void(const QString&)> onTap) { onTap_ = std::move(onTap); }

  QStringList tags() const { return tags_; }
  std::optional<QString> selectedTag() const { return selected_; }
  Chip* chip(const QString& tag) const;

 private:
  QStringList tags_;
  std::optional<QString> selected_;
  std::function<void(const QString&)> onTap_;
  FlowLayout* flow_;
  KeyedRows<Chip> chips_;
};

}  // namespace widgets
