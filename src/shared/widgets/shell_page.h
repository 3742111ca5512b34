#pragma once

// The page frame of every main screen: a top bar (title, subtitle, actions at the right) and the body below
// it, filling the rest of the page at full width. The frame keeps its widgets; screens change the texts and
// actions in place when their state changes.
#include <QList>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace widgets {

class ElidedLabel;

class AppTopbar : public QWidget {
  Q_OBJECT

 public:
  explicit AppTopbar(const QString& title, const QString& subtitle = {}, QList<QWidget*> actions = {},
                     QWidget* parent = nullptr);

  QString title() const;
  QString subtitle() const;
  void setTitle(const QString& title);
  // An empty subtitle takes no space.
  void setSubtitle(const QString& subtitle);
  // Replaces the actions; the old ones are deleted.
  void setActions(QList<QWidget*> actions);
  QList<QWidget*> actions() const { return actions_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ElidedLabel* title_;
  ElidedLabel* subtitle_;
  QHBoxLayout* actionsLayout_;
  QList<QWidget*> actions_;
};

class ShellPage : public QWidget {
  Q_OBJECT

 public:
  explicit ShellPage(const QString& title, const QString& subtitle, QWidget* body,
                     QList<QWidget*> actions = {}, QWidget* parent = nullptr);

  AppTopbar* topbar() const { return topbar_; }
  QWidget* body() const { return body_; }
  // Replaces the body; the old one is deleted.
  void setBody(QWidget* body);

 private:
  AppTopbar* topbar_;
  QWidget* body_;
  QVBoxLayout* layout_;
};

}  // namespace widgets
