#pragma once

// What the template list and the version history share: a column of cards in a transparent scroll area,
// kept per id across updates and only moved, added or retired.
#include <map>

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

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

// Retires the cards in `gone` and shows `order` at the top of `column`, in that order.
template <typename Card>
void place(QVBoxLayout* column, const std::map<QString, Card*>& gone, const QList<Card*>& order) {
  for (const auto& [id, card] : gone) {
    column->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  for (int i = 0; i < order.size(); ++i) {
    if (column->indexOf(order[i]) != i) {
      column->removeWidget(order[i]);
      column->insertWidget(i, order[i]);
    }
  }
  for (Card* card : order) card->show();
}

}  // namespace templates
