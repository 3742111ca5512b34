#pragma once

// Where everything of a row of the print log goes: the status badge, the time, the names cut to the width,
// the wrapped reason of a failure and the "Reimprimir" button. The delegate paints by it and the view finds
// the button by it, so both always agree. A row's height follows its lines and the width the list gives it.
#include <optional>

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QTextOption>

#include "features/printlog/domain/print_log_items.h"

namespace printlog {

// One row as painted: the texts (cut with an ellipsis where they do not fit, with the whole text beside) and
// where each goes, in the coordinates of the row's rectangle.
struct PrintLogRowLayout {
  struct Text {
    QString shown;
    QString full;
    QRect rect;
    bool elided() const { return shown != full; }
  };
  QRect row;
  QString badge;
  QRect badgeRect;
  QColor badgeColor;
  Text time;
  Text fichela;
  Text details;
  Text user;
  std::optional<Text> origin;  // only for a reprint
  std::optional<Text> reason;  // only for a failure with a reason (wrapped, never cut)
  QColor reasonColor;
  QRect button;
  bool busy = false;
  QString buttonText;  // "Reimprimir", or nothing while the spinner turns
};

// Fonts and colours of a row, made once.
struct PrintLogRowStyle {
  QFont badge, time, fichela, details, user, origin, reason, button;
  QColor ink, muted, line, paper, error, success;

  static const PrintLogRowStyle& get();

 private:
  PrintLogRowStyle();
};

PrintLogRowLayout layoutPrintLogRow(const PrintLogListItem& item, bool busy, const QRect& row);
// The height layoutPrintLogRow gives a row at this width, without cutting or formatting any text.
int printLogRowHeight(const PrintLogListItem& item, int width);
// How a failure's reason wraps, measured and painted alike.
QTextOption printLogReasonWrapping();

}  // namespace printlog
