#pragma once

// A labelled one-line field with its message underneath: the label above (sans 12, muted), the field, and the
// message in the failure red when set (the field's border turns red too). Fields are checked on submission.
#include <optional>

#include <QLineEdit>
#include <QWidget>

class QLabel;

namespace widgets {

class FormField : public QWidget {
  Q_OBJECT

 public:
  explicit FormField(const QString& label, const QString& hint = {}, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  QString text() const { return edit_->text(); }
  QString label() const;
  // Shows the message under the field, or removes it.
  void setError(const std::optional<QString>& message);
  std::optional<QString> error() const;
  // Sets the message from a validator's result; true when valid.
  bool check(const std::optional<QString>& result) {
    setError(result);
    return !result.has_value();
  }

 private:
  QLabel* label_;
  QLineEdit* edit_;
  QLabel* error_;
};

}  // namespace widgets
