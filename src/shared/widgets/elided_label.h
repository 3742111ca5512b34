#pragma once

// A one-line label for names that users choose (templates, printers, workspaces, members): the text is cut
// with an ellipsis to the width the layout gives it, and the whole text is its tooltip while it is cut. It
// asks for the width of its whole text but makes do with little, so a long name never widens a card, a row
// or a dialog, nor pushes the controls beside it out of sight.
#include <QComboBox>
#include <QLabel>

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

  // The whole text; `text()` is what is shown.
  QString fullText() const { return fullText_; }
  void setFullText(const QString& text);
  bool isElided() const { return text() != fullText_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();

  QString fullText_;
};

// A drop-down of names users chose: the entry shown is cut with an ellipsis when it does not fit (whole in
// the tooltip), the list cuts its entries the same way, and the field asks for no more width than a short
// entry needs, so a long name never widens a form or a dialog.
class ElidingComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ElidingComboBox(QWidget* parent = nullptr);

  // The list opens no wider than the field (the toolkit widens it to its longest entry, up to the whole
  // screen); its entries are cut like the field's.
  void showPopup() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString shownText(const QString& text) const;
  void updateToolTip();
};

// `name` cut to at most `maxCharacters` for a name inside a sentence: its start and its end, an ellipsis in
// place of the middle, so names that differ only at the end (a copy's " (cópia)") still read apart.
QString shortenedName(const QString& name, int maxCharacters = 60);
