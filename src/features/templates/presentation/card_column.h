#pragma once

// A column of cards in a transparent scroll area, kept per id across updates (by `KeyedRows`) and only
// moved, added or retired.
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "shared/widgets/keyed_rows.h"

namespace templates {

// The scroll area over `holder`, whose `column` keeps the cards 8 apart, 24 in, pushed to the top.
inline QScrollArea* makeScroll(const QString& objectName, QWidget*& holder, QVBoxLayout*& column) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(objectName);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The theme's clear scroll area, not a style sheet of its own: a widget's own sheet is matched again for
  // every card below it.
  scroll->setProperty("role", "clear");
  holder = new QWidget;
  column = new QVBoxLayout(holder);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(8);
  column->addStretch(1);
  scroll->setWidget(holder);
  return scroll;
}

// Shows `order` at the top of `column`, in that order; the cards that left were retired by their `KeyedRows`.
template <typename Card>
void place(QVBoxLayout* column, const QList<Card*>& order) {
  keyedrows::placeAtTop(column, order);
  for (Card* card : order) card->show();
}

}  // namespace templates
