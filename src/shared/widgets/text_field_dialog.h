#pragma once

// A dialog asking for one text: a title, one labelled field (focused when it opens), "Cancelar" and a filled
// confirm button. The field is checked only on submission ("confirm" or Enter); when the check passes the
// dialog closes with the trimmed text. "Cancelar", a press outside or Escape close it with none.
#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>

class QWidget;

namespace widgets {

struct TextFieldDialogOptions {
  QString title;
  QString label;
  QString hint;
  QString confirmLabel;
  // The message under the field for the text as typed, or none when it is acceptable.
  std::function<std::optional<QString>(const QString&)> validate;
  bool emailKeyboard = false;
};

QCoro::Task<std::optional<QString>> showTextFieldDialog(QWidget* parent, TextFieldDialogOptions options);

}  // namespace widgets
