/*
 * Keeps the single top-level window in a function-local guarded pointer and runs each window
 * operation through guarded(), which prints any exception to stderr instead of passing it on.
 * initialize() must run before the setters. Called without a window, a setter throws inside
 * guarded, which prints "window control is not initialised". reset() deletes the window so that a
 * later initialize() builds a new one.
 */
#include "utils/app_window.h"

#include "utils/window_settings.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <stdexcept>

namespace {

QPointer<QWidget> &hostWindow()
{
    // The QPointer turns null if the window is deleted elsewhere, so later calls see no window
    // rather than a dangling one.
    static QPointer<QWidget> window;
    return window;
}

QWidget &requireWindow()
{
    if (!hostWindow())
        throw std::runtime_error("window control is not initialised");
    return *hostWindow();
}

template<typename Operation>
void guarded(const char *name, Operation operation)
{
    try {
        operation();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "AppWindow.%s failed: %s\n", name, e.what());
    } catch (...) {
        std::fprintf(stderr, "AppWindow.%s failed: unknown error\n", name);
    }
}

} // namespace

void AppWindow::initialize()
{
    // Repeated calls keep the existing window.
    if (!hostWindow()) {
        auto *window = new QWidget;
        window->setObjectName(QStringLiteral("TamselWindow"));
        // The window is not deleted on close, so closing it leaves the pointer valid.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // The host's own size, fitted to the screen, until a setting asks for another.
        window->setMinimumSize(WindowSettings::minimumSize);
        // hostWindow is still unset here, so availableGeometry() measures the primary screen.
        window->resize(WindowSettings::onePaneSizeFor(availableGeometry()));
        hostWindow() = window;
    }
}

QWidget *AppWindow::window()
{
    return hostWindow();
}

void AppWindow::reset()
{
    // data() of an empty pointer is null and deleting null does nothing, so reset also works when
    // no window exists.
    delete hostWindow().data();
    hostWindow() = nullptr;
}

void AppWindow::setTitle(const QString &title)
{
    guarded("setTitle", [&] { requireWindow().setWindowTitle(title); });
}

void AppWindow::setAlwaysOnTop(bool onTop)
{
    guarded("setAlwaysOnTop", [&] {
        QWidget &window = requireWindow();
        const bool wasVisible = window.isVisible();
        window.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        // Changing a window flag hides a shown window; show it again as it was.
        if (wasVisible)
            window.show();
    });
}

void AppWindow::setWindowSize(QSize size)
{
    guarded("setWindowSize", [&] {
        QWidget &window = requireWindow();
        window.resize(size);
        QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        if (!screen)
            throw std::runtime_error("no screen to centre on");
        const QRect available = screen->availableGeometry();
        // Centres on the screen's free area. For a free area at 0,0 of 1920x1080 the centre is
        // 959,539, so an 800x600 window moves to 559,239.
        window.move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    });
}

void AppWindow::bringToFront()
{
    guarded("bringToFront", [&] {
        QWidget &window = requireWindow();
        // A minimised window is first restored to its normal state, then raised and activated.
        if (window.isMinimized())
            window.showNormal();
        window.show();
        window.raise();
        window.activateWindow();
    });
}

QRect AppWindow::availableGeometry()
{
    QScreen *screen = hostWindow() && hostWindow()->screen() ? hostWindow()->screen()
                                                             : QGuiApplication::primaryScreen();
    // Without any screen the result is an empty QRect.
    return screen ? screen->availableGeometry() : QRect();
}
