#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// Control of the one desktop window. None of these fail loudly: a failure is printed to the
// debug console ("AppWindow.<operation> failed: ...") and the caller goes on.
class AppWindow
{
public:
    // Creates the top-level window that the application root is later placed in.
    static void initialize();
    static QWidget *window();
    // Forgets the window (tests build a fresh one per case).
    static void reset();

    static void setTitle(const QString &title);
    static void setAlwaysOnTop(bool onTop);
    static void setWindowSize(QSize size);
    static void bringToFront();
    // The free area of the window's screen (the primary screen before the window exists);
    // empty without a screen.
    static QRect availableGeometry();
};
