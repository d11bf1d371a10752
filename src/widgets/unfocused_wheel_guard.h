#pragma once

#include <QObject>

class QWidget;

// The application-wide rule for the mouse wheel over a value control (a drop-down, a spin box,
// a slider other than a scroll bar): without the keyboard focus the control keeps its value and
// the wheel scrolls the page that holds it; with the focus it turns the value as usual. The
// controls also stop taking the focus from the wheel itself, so that scrolling a page over them
// never makes them the focused control.
class UnfocusedWheelGuard : public QObject
{
    Q_OBJECT

public:
    // Installs the rule on the application (once; later calls do nothing).
    static void install();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;

    static bool _isValueControl(const QWidget *widget);
};
