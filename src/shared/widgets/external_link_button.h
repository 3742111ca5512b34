#pragma once

// A text button with an open-in-new icon that opens an outside page in the default browser. When the page
// cannot be opened and the button is still on screen, a snackbar says so for 4 seconds.
#include <functional>

#include <QCoroTask>
#include <QPushButton>

namespace widgets {

class ExternalLinkButton : public QPushButton {
  Q_OBJECT

 public:
  using Opener = std::function<QCoro::Task<bool>(QString)>;

  ExternalLinkButton(const QString& url, const QString& label, QWidget* parent = nullptr);

  // The one link of the system: the outside ZPL-writing assistant page.
  static ExternalLinkButton* zplAssistant(QWidget* parent = nullptr);

  QString url() const { return url_; }
  // Replaces openExternalUrl (tests).
  void setOpener(Opener opener) { opener_ = std::move(opener); }

  static inline const QString failureMessage = QStringLiteral("Não foi possível abrir o link no navegador.");

 private:
  QCoro::Task<void> open();

  QString url_;
  Opener opener_;
};

}  // namespace widgets
