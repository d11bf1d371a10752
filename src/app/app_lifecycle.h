#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Whether the application is paused, and when it resumes. Paused means the window is hidden or
// minimised, or the platform suspended or hid the application; resumed means the application
// becoming active again, its window shown, after a pause. Focus moving to another window and
// back is neither: the application goes inactive and active again without a pause.
class AppLifecycle : public QObject
{
    Q_OBJECT

public:
    explicit AppLifecycle(QWidget *window, QObject *parent = nullptr);

    bool isPaused() const { return _paused; }

Q_SIGNALS:
    void resumed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _onApplicationStateChanged(Qt::ApplicationState state);
    bool _windowShown() const;
    void _noteWindowState();

    QPointer<QWidget> _window;
    Qt::ApplicationState _state;
    // Nothing pauses before the window was first shown: the start is no resume.
    bool _shownOnce = false;
    bool _paused = false;
};
