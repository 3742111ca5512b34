#pragma once

// The page of "/fichelas/:fichelaId/history": every saved version of one fichela, newest first, each with its
// number, its save time and what changed in its values against the version before it. Read only.
#include <QWidget>

#include "features/fichelas/domain/fichela_records.h"
#include "features/fichelas/presentation/fichela_navigation.h"
#include "platform/cells/async_value.h"
#include "platform/cells/cells.h"
#include "shared/core/app_context.h"
#include "shared/widgets/keyed_rows.h"

class QLabel;
class QVBoxLayout;
namespace widgets {
class ShellPage;
class StateStack;
}  // namespace widgets

namespace fichelas {

class FichelaVersionCard;

class FichelaVersionHistoryScreen : public QWidget {
  Q_OBJECT

 public:
  FichelaVersionHistoryScreen(const core::AppContext& context, QString fichelaId, QWidget* parent = nullptr);

  widgets::ShellPage* page() const { return page_; }
  const QString& fichelaId() const { return fichelaId_; }
  // The cards in display order (tests, screenshots).
  QList<FichelaVersionCard*> cards() const;

 private:
  void showVersions(const cells::AsyncValue<QList<FichelaVersion>>& state);

  QString fichelaId_;
  core::AppContext context_;
  widgets::ShellPage* page_;
  widgets::StateStack* states_;
  QVBoxLayout* list_;
  // Deleted at once: the cards are read only, nothing in them starts an update.
  widgets::KeyedRows<FichelaVersionCard> cards_{widgets::KeyedRows<FichelaVersionCard>::Retire::Now};
};

// One version: "v" + number and the save time, then "Versão inicial" or one line per shown value.
class FichelaVersionCard : public QWidget {
  Q_OBJECT

 public:
  explicit FichelaVersionCard(QWidget* parent = nullptr);
  // `shown`: the value changes against the older version, or the oldest version's own values.
  void setVersion(const FichelaVersion& version, const ValoresMap& shown);

  QString header() const;
  QString time() const;
  QStringList lines() const;

 private:
  QLabel* number_;
  QLabel* time_;
  QVBoxLayout* lines_;
  std::optional<FichelaVersion> version_;
  ValoresMap shown_;
};

}  // namespace fichelas
