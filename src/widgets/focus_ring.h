#pragma once

#include <QString>

class QPainter;
class QRectF;
class QWidget;

// Where the keyboard is, on controls reached with Tab that style themselves: a ring of 2 px
// while the control has the focus, navy round a light control and amber round a filled button,
// both on the control's edge; a round filled control that paints itself shows a white ring
// inside its edge instead. The ring's room stays there, transparent, without the focus, so
// nothing moves as the focus comes and goes (a control given these rules loses 2 px of its
// padding on each side to it).
enum class FocusRingOn { light, filled };

// Style-sheet rules for controls of that type ("QToolButton", "QPushButton") within the widget
// they are set on, with the control's own corner radius.
QString focusRingRules(const QString &type, FocusRingOn on, int radius);

// The ring painted by a round control that paints itself, on the ellipse `ring` (inside the
// edge of a filled one), when the widget has the focus.
void paintFocusRing(QPainter &painter, const QWidget &widget, const QRectF &ring, FocusRingOn on);
