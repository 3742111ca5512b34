#pragma once

// Small building blocks the fichela screens share: styled labels, captions, hairline dividers and cards.
#include <QMargins>
#include <QString>

#include "shared/theme/app_typography.h"

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace fichelas {

QLabel* styledLabel(const QString& text, const theme::TextStyle& style, const QString& objectName = {});
// The small monospaced upper-case caption above a section ("FICHELA", "FILTRAR POR TAG").
QLabel* monoCaption(const QString& text, const QString& objectName = {});
// A hairline in the line colour; `vertical` for a column rule.
QFrame* divider(bool vertical = false);
// Fills `card` with a surface-coloured frame and gives the column inside it.
QVBoxLayout* surfaceColumn(QWidget* card, const QMargins& margins, int spacing);

}  // namespace fichelas
