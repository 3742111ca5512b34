#pragma once

// The confirmation dialog: a question as title, a sentence under it, "Cancelar" (no) and a filled confirm
// button (yes), in the failure red when it confirms a deletion. A press outside the dialog or Escape counts
// as "Cancelar". The focus starts on "Cancelar" for a deletion, on the confirm button otherwise; Tab moves
// between the two and Enter answers the focused one.
#include <QCoroTask>
#include <QString>

class QWidget;

namespace widgets {

struct ConfirmationDialogOptions {
  QString title;
  QString message;
  QString confirmLabel;
  bool destructive = false;
  // The whole name of the record when the message carries it cut short; shown as the message's tooltip.
  QString fullName;
};

// True only when the confirm button was pressed.
QCoro::Task<bool> showConfirmationDialog(QWidget* parent, ConfirmationDialogOptions options);

}  // namespace widgets
