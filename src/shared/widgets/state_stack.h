#pragma once

// The body of a page that shows a list it loads: a centred loading ring, a placeholder for an empty or failed
// list, or the list itself, one at a time.
#include <optional>

#include <QStackedWidget>
#include <QString>

class PlaceholderSection;

class StateStack : public QStackedWidget {
  Q_OBJECT

 public:
  enum class View { Loading, Placeholder, List };

  // Takes `list` as the page shown by showList().
  explicit StateStack(QWidget* list, QWidget* parent = nullptr);

  View view() const;
  QWidget* loadingPage() const { return loading_; }
  PlaceholderSection* placeholder() const { return placeholder_; }

  void showLoading();
  void showPlaceholder(const QString& title, std::optional<QString> subtitle = std::nullopt);
  void showList();

 private:
  QWidget* loading_;
  PlaceholderSection* placeholder_;
  QWidget* list_;
};
