#pragma once

// The body of a list that loads: a loading ring, a message for an empty or failed list, or the list itself,
// one at a time. Two looks:
// - Page (a page's whole body): a centred ring, and the centred placeholder block for both messages.
// - Inline (a list inside a panel or a sheet): a small ring at the top, a one-line message at the left, muted
//   for an empty list and in the error colour for a failure; as tall as the state shown, so the panel or
//   sheet around it fits that state.
#include <optional>

#include <QStackedWidget>
#include <QString>

#include "shared/theme/app_typography.h"

class QLabel;

namespace widgets {

class PlaceholderSection;

class StateStack : public QStackedWidget {
  Q_OBJECT

 public:
  enum class View { Loading, Placeholder, List };
  enum class Style { Page, Inline };

  // Takes `list` as the page shown by showList().
  explicit StateStack(QWidget* list, QWidget* parent = nullptr) : StateStack(list, Style::Page, parent) {}
  StateStack(QWidget* list, Style style, QWidget* parent = nullptr);

  View view() const { return view_; }
  QWidget* loadingPage() const { return loading_; }
  // The placeholder block (Page only; null Inline).
  PlaceholderSection* placeholder() const { return placeholder_; }
  // The message line (Inline only; null for Page).
  QLabel* message() const { return message_; }

  void showLoading();
  // An empty list. Inline shows the title alone.
  void showPlaceholder(const QString& title, std::optional<QString> subtitle = std::nullopt);
  // A list that failed to load: the placeholder for Page, the message in the error colour Inline.
  void showFailure(const QString& title, std::optional<QString> subtitle = std::nullopt);
  void showList();
  // The message's look for an empty list and for a failure (Inline only; by default 13 px, muted and in the
  // error colour).
  void setMessageStyles(theme::TextStyle empty, theme::TextStyle failure);

 private:
  void present(View view, QWidget* page);

  View view_ = View::Loading;
  QWidget* loading_;
  PlaceholderSection* placeholder_ = nullptr;
  QLabel* message_ = nullptr;
  theme::TextStyle emptyStyle_;
  theme::TextStyle failureStyle_;
  QWidget* list_;
};

}  // namespace widgets
