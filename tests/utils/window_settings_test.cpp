/*
 * Tests the window settings and window control: the stored two-pane switch and its change
 * notifier, sizing and centring the window for either layout, the stored always-on-top flag and
 * its window flag, restoring a minimised window, and window calls made before initialisation. init
 * creates AppWindow and cleanup resets it around each test. PreferencesFixture sets up the
 * preferences that the stored settings use.
 */
#include "support/preferences_fixture.h"
#include "support/test_registry.h"

#include "utils/app_window.h"
#include "utils/preferences_store.h"
#include "utils/window_settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class WindowSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { AppWindow::initialize(); }
    void cleanup() { AppWindow::reset(); }

    // The handler reads the store while changed is being emitted, which shows the value was
    // written before listeners heard of it.
    void twoPaneSwitchStoresThenNotifiesOncePerChange()
    {
        PreferencesFixture fixture;
        WindowSettings::initTwoPane();
        QCOMPARE(WindowSettings::twoPaneEnabled().value(), false);
        QSignalSpy changes(&WindowSettings::twoPaneEnabled(), &BoolNotifier::changed);
        bool storedWhenNotified = false;
        auto connection = connect(
                &WindowSettings::twoPaneEnabled(), &BoolNotifier::changed, this, [&](bool value) {
                    storedWhenNotified = PreferencesStore::getBool("desktop_two_pane") == value;
                });
        WindowSettings::saveTwoPane(true);
        // Saving the same value again must not emit a second change.
        WindowSettings::saveTwoPane(true);
        // The lambda captures locals by reference, so it is disconnected before the false change
        // fires.
        disconnect(connection);
        QCOMPARE(changes.count(), 1);
        QVERIFY(storedWhenNotified);
        WindowSettings::saveTwoPane(false);
        QCOMPARE(changes.count(), 2);
    }

    void applyingTheLayoutResizesAndCentres_data()
    {
        QTest::addColumn<bool>("twoPane");
        QTest::addColumn<QSize>("size");
        QTest::newRow("two-pane") << true << QSize(1040, 720);
        // One pane: 430 wide, as tall as the screen allows up to 780 (the test screen is 800
        // high, less the margin the fitted size keeps).
        QTest::newRow("one-pane") << false << QSize();
    }

    void applyingTheLayoutResizesAndCentres()
    {
        QFETCH(bool, twoPane);
        QFETCH(QSize, size);
        WindowSettings::applyTwoPaneWindowSize(twoPane);
        QWidget *window = AppWindow::window();
        // An invalid QSize marks the one-pane row; its expected size comes from the same fitting
        // helper applied to the available geometry.
        if (!size.isValid())
            size = WindowSettings::onePaneSizeFor(AppWindow::availableGeometry());
        QCOMPARE(window->size(), size);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The centre may be one pixel off, allowing for integer rounding when the difference in
        // size is odd.
        QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(window->geometry().center().y() - screen.center().y()) <= 1);
    }

    void alwaysOnTopIsStoredAndApplied()
    {
        PreferencesFixture fixture;
        QCOMPARE(WindowSettings::loadAlwaysOnTop(), false);
        WindowSettings::saveAlwaysOnTop(true);
        QCOMPARE(WindowSettings::loadAlwaysOnTop(), true);
        AppWindow::setAlwaysOnTop(true);
        QVERIFY(AppWindow::window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        AppWindow::setAlwaysOnTop(false);
        QVERIFY(!AppWindow::window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    }

    void bringToFrontRestoresAMinimisedWindow()
    {
        QWidget *window = AppWindow::window();
        window->show();
        window->showMinimized();
        AppWindow::bringToFront();
        QVERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
    }

    void windowControlBeforeInitialisationOnlyPrints()
    {
        // After reset there is no window, so the calls below must leave the window null instead of
        // creating one.
        AppWindow::reset();
        AppWindow::setTitle("ignored");
        AppWindow::setWindowSize({100, 100});
        AppWindow::bringToFront();
        QVERIFY(AppWindow::window() == nullptr);
    }
};

TAMSEL_TEST(WindowSettingsTest)
#include "window_settings_test.moc"
