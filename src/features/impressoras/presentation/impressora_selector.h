#pragma once

// The drop-down with which the fichela panel and its print pane choose the printer for the next print: the
// active workspace's printers with their online dots. Controlled: it shows the owner's `selectedId`,
// reports every choice through its changed callback, and the owner passes the new id back with setSelectedId.
//
// With exactly one printer and no choice it shows that printer at once and, after the current event has
// been handled, reports it through that callback if it still exists and the owner still has no choice.
#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QWidget>

#include "features/impressoras/domain/impressora_records.h"
#include "platform/cells/async_value.h"
#include "platform/cells/cells.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QStackedLayout;

namespace impressoras {

class ImpressoraSelector : public QWidget {
  Q_OBJECT

 public:
  using OnChanged = std::function<void(std::optional<QString>)>;

  ImpressoraSelector(cells::Container& container, std::optional<QString> selectedId,
                     QWidget* parent = nullptr);
  void setOnChanged(OnChanged onChanged) { onChanged_ = std::move(onChanged); }

  // The owner's current choice.
  void setSelectedId(std::optional<QString> selectedId);
  std::optional<QString> selectedId() const { return selectedId_; }
  // What the field shows: the owner's choice when it is listed, the only printer when there is no choice,
  // otherwise none (the hint).
  std::optional<QString> validSelection() const;

  enum class View { Loading, Failed, Empty, Choice };
  View view() const { return view_; }
  QComboBox* comboBox() const { return combo_; }
  QProgressBar* progressBar() const { return progress_; }
  // The sentence shown for a failed or empty list.
  QString message() const;

  static inline const QString hint = QStringLiteral("Selecione a impressora");
  static inline const QString failedText = QStringLiteral("Não foi possível carregar impressoras.");
  static inline const QString emptyText = QStringLiteral("Nenhuma impressora cadastrada neste workspace.");

 private:
  void show(const cells::AsyncValue<QList<ImpressoraListItem>>& state);
  void syncEntries();
  void showSelection();
  void autoSelectSingleImpressora();

  std::optional<QString> selectedId_;
  OnChanged onChanged_;
  QList<ImpressoraListItem> items_;
  View view_ = View::Loading;
  bool autoSelectPending_ = false;
  QStackedLayout* stack_;
  QProgressBar* progress_;
  QLabel* message_;
  QComboBox* combo_;
};

}  // namespace impressoras
