#pragma once

// A one-line label for names that users choose (templates, printers, workspaces, members): the text is cut
// with an ellipsis to the width the layout gives it, and the whole text is its tooltip while it is cut. It
// asks for the width of its whole text but makes do with little, so a long name never widens a card, a row
// or a dialog, nor pushes the controls beside it out of sight.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace widgets {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

  // The whole text; `text()` is what is shown.
  QString fullText() const { return fullText_; }
  void setFullText(const QString& text);
  bool isElided() const { return text() != fullText_; }
  // Where the text is cut: at its end (the default), or in the middle for names whose end tells them apart
  // ("… (cópia)", "… (v2)").
  void setElideMode(Qt::TextElideMode mode);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();

  QString fullText_;
  Qt::TextElideMode mode_ = Qt::ElideRight;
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
  // Where the entries are cut: at their end (the default), or in the middle, so that names that differ
  // only at their end ("… (v2)") stay apart.
  void setElideMode(Qt::TextElideMode mode);
  // `text` as the field shows it, cut to its width.
  QString shownText(const QString& text) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateToolTip();

  Qt::TextElideMode mode_ = Qt::ElideRight;
};

// An editable one-line name (a header's title field): while it does not have the focus and its text does
// not fit, it shows the text cut in the middle, so that the start and the distinguishing end both stay in
// sight, with the whole text as tooltip; with the focus it edits the whole text as any field does.
class ElidingLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit ElidingLineEdit(QWidget* parent = nullptr);

  // What the field shows now.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect textRect() const;
  void updateToolTip();
};

// `name` cut to at most `maxCharacters` for a name inside a sentence: its start and its end, an ellipsis in
// place of the middle, so names that differ only at the end (a copy's " (cópia)") still read apart.
QString shortenedName(const QString& name, int maxCharacters = 60);

}  // namespace widgets
