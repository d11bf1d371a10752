#include "app/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>

AppLifecycle::AppLifecycle(QWidget *window, QObject *parent)
    : QObject(parent),
      _window(window),
      _state(QGuiApplication::applicationState()),
      _shownOnce(window->isVisible())
{
    window->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &AppLifecycle::_onApplicationStateChanged);
}

bool AppLifecycle::_windowShown() const
{
    return _window && _window->isVisible() && !_window->isMinimized();
}

void AppLifecycle::_onApplicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = _state;
    _state = state;
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended) {
        _paused = true;
        return;
    }
    // The window coming back is not enough: the application must become active again, as it
    // does once the person restored the window.
    if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive && _paused
        && _windowShown()) {
        _paused = false;
        Q_EMIT resumed();
    }
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Hide:
        case QEvent::Show:
            _noteWindowState();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::_noteWindowState()
{
    // Before the window was first shown, its hiding is no pause.
    if (!_shownOnce) {
        _shownOnce = _windowShown();
        return;
    }
    if (!_windowShown())
        _paused = true;
}
