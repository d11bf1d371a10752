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
    _state = state;
    _update();
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _window) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Hide:
        case QEvent::Show:
            _update();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppLifecycle::_update()
{
    if (!_shownOnce) {
        _shownOnce = _windowShown();
        return;
    }
    const bool appAway = _state == Qt::ApplicationHidden || _state == Qt::ApplicationSuspended;
    if (!_windowShown() || appAway) {
        _paused = true;
        return;
    }
    if (_paused && _state == Qt::ApplicationActive) {
        _paused = false;
        Q_EMIT resumed();
    }
}
