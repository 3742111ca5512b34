#pragma once

// The root view, titled "marvilo". It installs the theme on the application when built. Once the router
// lands it hosts the router's current page; until then it shows a themed placeholder page with the brand.
#include <QWidget>

class Marvilo : public QWidget {
  Q_OBJECT

 public:
  explicit Marvilo(QWidget* parent = nullptr);

  static inline const QString title = QStringLiteral("marvilo");
};
