#pragma once

#include <QTest>
#include <QWidget>
#include <QWindow>

// A double click on the widget as the window system delivers one: press, release, press and
// release in one moment, which Qt turns into a click followed by a double click. (Qt Test's
// widget variant sends only the double-click event, so no click is ever seen.)
inline void doubleClickAsUser(QWidget *widget)
{
    QWidget *top = widget->window();
    const QPoint at = widget->mapTo(top, widget->rect().center());
    QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {}, at);
}
