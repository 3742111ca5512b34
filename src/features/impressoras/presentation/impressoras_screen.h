#pragma once

// The page of "/impressoras": the active workspace's printers with their online state, the creation of a
// printer through its dialog, and removal after a confirmation. No role check of its own.
#include <QCoroTask>
#include <QWidget>

#include "features/impressoras/domain/impressora_records.h"
#include "platform/cells/async_value.h"
#include "shared/core/app_context.h"
#include "shared/widgets/keyed_rows.h"
#include "shared/widgets/state_stack.h"

class QPushButton;
class QVBoxLayout;
namespace widgets {
class ShellPage;
}  // namespace widgets

namespace impressoras {

class ImpressorasScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ImpressorasScreen(const core::AppContext& context, QWidget* parent = nullptr);

  widgets::ShellPage* page() const { return page_; }
  QPushButton* createButton() const { return create_; }
  // The card of a printer, keyed by its id; null when not listed.
  QWidget* card(const QString& impressoraId) const;
  // The listed printers' ids in the order of the cards.
  QStringList cardIds() const;
  // What the body shows: the loading ring, the placeholder (empty or failed list) or the cards.
  using View = widgets::StateStack::View;
  View view() const { return states_->view(); }
  widgets::PlaceholderSection* placeholder() const { return states_->placeholder(); }

 private:
  void show(const cells::AsyncValue<QList<ImpressoraListItem>>& state);
  QCoro::Task<void> createImpressora();
  QCoro::Task<void> deleteImpressora(ImpressoraListItem item);

  core::AppContext context_;
  widgets::ShellPage* page_;
  QPushButton* create_;
  widgets::StateStack* states_;
  QVBoxLayout* cards_;
  // Deleted at once: the removal comes from the live list, never from inside a card.
  widgets::KeyedRows<QWidget> cardsById_{widgets::KeyedRows<QWidget>::Retire::Now};
};

}  // namespace impressoras
