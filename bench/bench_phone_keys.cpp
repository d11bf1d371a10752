// How fast the phone screen answers the user: a typed digit until the number display has
// painted it, and the call button until the engine's "call" invocation; medians of 100,
// offscreen, with the scripted engine below the screen.

#include "support/scripted_sip_engine.h"

#include "sip/accounts/account_repository.h"
#include "sip/screens/sip_home_screen.h"
#include "utils/hub_http.h"
#include "utils/preferences_store.h"
#include "utils/secure_store.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int rounds = 100;

// Counts the paints of one widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QAbstractButton *button(QWidget *screen, const QString &label)
{
    for (QAbstractButton *candidate : screen->findChildren<QAbstractButton *>()) {
        if (candidate->accessibleName() == label && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication application(argc, argv);
    // Nothing leaves the machine: the hub is a port where nobody listens.
    HubHttp::setBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    if (!PreferencesStore::open().ok)
        return 1;
    ScriptedSipEngine &engine = ScriptedSipEngine::installFresh();
    // The screen goes idle at once after each attempt, so that the rounds follow each other.
    SIPHomeScreen::setTimingForTest(std::chrono::milliseconds(0), std::chrono::milliseconds(1),
                                    std::chrono::milliseconds(15000));

    OverlayHost host;
    host.resize(420, 800);
    host.show();
    setNavigatorKey(host.navigator());
    auto *screen = new SIPHomeScreen({}, true);
    host.navigator()->setRoot(screen);
    QTest::qWait(200);
    engine.emitEvent({{"type", "registrationState"}, {"state", "REGISTERED"}, {"reason", "OK"}});
    QWidget *keyboard = screen->findChild<QWidget *>(QStringLiteral("DialerKeyboardFocus"));
    auto *number = screen->findChild<QLabel *>(QStringLiteral("NumberText"));
    PaintCounter counter(number);

    QList<double> keyMs;
    for (int round = 0; round < rounds; ++round) {
        const int before = counter.paints;
        const QString digit = QString::number(round % 10);
        QElapsedTimer clock;
        clock.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + round % 10, Qt::NoModifier, digit);
        QCoreApplication::sendEvent(keyboard, &press);
        while (counter.paints == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        keyMs.append(clock.nsecsElapsed() / 1e6);
        // Keep the number short, as a user's is.
        if (screen->dialNumber().size() > 11) {
            QKeyEvent clear(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
            for (int i = 0; i < 8; ++i)
                QCoreApplication::sendEvent(keyboard, &clear);
            QCoreApplication::processEvents();
        }
    }

    QList<double> callMs;
    for (int round = 0; round < rounds; ++round) {
        QAbstractButton *call = button(screen, QStringLiteral("Call"));
        if (!call)
            return 2;
        const int before = engine.count(QStringLiteral("call"));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(call, Qt::LeftButton);
        while (engine.count(QStringLiteral("call")) == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        callMs.append(clock.nsecsElapsed() / 1e6);
        // The far end never answers: end the attempt and wait until the screen is idle again.
        engine.emitEvent({{"type", "callState"}, {"state", "ENDED"}, {"reason", "Call ended"}});
        if (!QTest::qWaitFor([&] { return screen->callState() == CallState::none; }, 5000)) {
            std::fprintf(stderr, "the screen stayed in its call after the call ended\n");
            return 2;
        }
        QKeyEvent digit(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
        QCoreApplication::sendEvent(keyboard, &digit);
    }
    std::printf("key press to digit painted: median %.2f ms (max %.2f) over %d\n", median(keyMs),
                *std::max_element(keyMs.begin(), keyMs.end()), rounds);
    std::printf("call button to engine call: median %.2f ms (max %.2f) over %d\n", median(callMs),
                *std::max_element(callMs.begin(), callMs.end()), rounds);
    setNavigatorKey(nullptr);
    return 0;
}
