// The baseline of bench_startup: a Qt Widgets program linked with Qt Widgets alone that shows
// one window with a line of Japanese text, reporting like the app's start does (first painted
// frame, resident memory 2 s later), so that the app's start-up figures can be set beside it.
#include "../process_figures.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget
{
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        if (_painted)
            return;
        _painted = true;
        std::printf("first_frame_ms=%.1f\n", msSinceProcessStart());
        std::fflush(stdout);
        QTimer::singleShot(2000, [] {
            std::printf("idle_rss_kb=%ld\n", residentKb());
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

private:
    bool _painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Window window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("電話をかける準備ができました"), &window));
    window.resize(430, 780);
    window.show();
    return application.exec();
}
