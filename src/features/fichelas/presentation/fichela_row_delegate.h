#pragma once

// Paints and measures the rows of the fichelas list (FichelasFolderList): the folder cards, the rows with
// their tag chips, buttons and print pill, each control with its hover, press and keyboard focus as the view
// holds them.
#include <QAbstractItemDelegate>
#include <QList>

#include "features/fichelas/presentation/fichela_list_logic.h"

class QPainter;

namespace fichelas {

class FichelasFolderList;

class FichelaRowDelegate : public QAbstractItemDelegate {
 public:
  explicit FichelaRowDelegate(FichelasFolderList* view);

  // Row heights hang on the width (tags wrap); each fichela row's is kept with the list's index
  // (FichelaListIndex::heightsAt) until the width or its item changes.
  // Measures the rows of these items again; gives whether one of them changed its height.
  bool remeasure(const FichelaListIndex& index, const QList<int>& items);
  void setBottomPadding(int padding) { bottomPadding_ = padding; }
  int bottomPadding() const { return bottomPadding_; }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  FichelasFolderList* view_;
  mutable int width_ = 0;
  int bottomPadding_ = 24;
};

}  // namespace fichelas
