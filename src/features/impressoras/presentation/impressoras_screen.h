#pragma once

// The page of "/impressoras": the active workspace's printers with their online state, the creation of a
// printer through its dialog, and removal after a confirmation. No role check of its own.
#include <map>

#include <QCoroTask>
#include <QWidget>

#include "core/app_context.h"
#include "features/impressoras/domain/impressora_records.h"
#include "platform/cells/async_value.h"

class PlaceholderSection;
class ProgressRing;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ShellPage;

class ImpressorasScreen : public QWidget {
  Q_OBJECT

 public:
  explicit ImpressorasScreen(const AppContext& context, QWidget* parent = nullptr);

  ShellPage* page() const { return page_; }
  QPushButton* createButton() const { return create_; }
  // The card of a printer, keyed by its id; null when not listed.
  QWidget* card(const QString& impressoraId) const;
  // The listed printers' ids in the order of the cards.
  QStringList cardIds() const;
  // What the body shows: the loading ring, the placeholder (empty or failed list) or the cards.
  enum class View { Loading, Placeholder, List };
  View view() const { return view_; }
  PlaceholderSection* placeholder() const { return placeholder_; }

 private:
  void show(const cells::AsyncValue<QList<ImpressoraListItem>>& state);
  QCoro::Task<void> createImpressora();
  QCoro::Task<void> deleteImpressora(ImpressoraListItem item);

  AppContext context_;
  ShellPage* page_;
  QPushButton* create_;
  QStackedLayout* stack_;
  ProgressRing* progress_;
  PlaceholderSection* placeholder_;
  QScrollArea* scroll_;
  QVBoxLayout* cards_;
  std::map<QString, QWidget*> cardsById_;
  View view_ = View::Loading;
};
