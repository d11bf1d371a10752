/*
 * A test fixture that builds the SIP home screen against a scripted engine, a scripted sound
 * player and a scripted connectivity source, and then drives it through its keyboard, call buttons
 * and engine events. The constructor resets shared call, registration and notification state and
 * installs the test hooks before any screen exists. The destructor deletes the screen and undoes
 * those hooks. Free helpers build account records and the event maps that tests push through the
 * engine. The wait helpers poll the log or the engine's call counts until a condition holds.
 */
#pragma once

#include "support/page_fixture.h"
#include "support/scripted_connectivity_source.h"
#include "support/scripted_sip_engine.h"
#include "support/scripted_sound_player.h"
#include "support/task_runner.h"

#include "build_config.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_registration_status.h"
#include "sip/active_call_signal.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/local_notification_service.h"
#include "sip/ringtone_player.h"
#include "sip/screens/sip_home_screen.h"
#include "variant/app_variant.h"

#include <QAbstractButton>
#include <QTest>

// Reaches the actions that the screen hands to other screens.
struct SIPHomeScreenProbe
{
    // Hands back the screen's account-change task without running it, so the caller must run or
    // await it for the switch to take effect.
    static QCoro::Task<> switchAccount(SIPHomeScreen *screen, std::optional<SipAccount> account)
    {
        return screen->_onActiveAccountChanged(std::move(account));
    }
};

namespace PhoneTest {

using namespace std::chrono_literals;

inline SipAccount account(const QString &id, const QString &label, const QString &transport = "UDP",
                          AccountOrigin origin = AccountOrigin::local, bool extension = false)
{
    return SipAccount(SipAccount::Fields{.id = id,
                                         .label = label,
                                         .server = "pbx.example.jp",
                                         .sipUri = "sip:" + id + "@pbx.example.jp",
                                         .password = "pw-" + id,
                                         .displayName = label,
                                         .transport = transport,
                                         .origin = origin,
                                         .isPbxExtension = extension});
}

// The expected agent string, made from the build version plus " (Mac)".
inline const QString userAgent =
        QStringLiteral("TamselSIP/") + QString::fromLatin1(BuildConfig::version) + " (Mac)";

inline QVariantMap registrationEvent(const QString &state, const QString &reason = QString(),
                                     const QString &accountId = QString())
{
    QVariantMap event{{"type", "registrationState"}, {"state", state}, {"reason", reason}};
    // Only a FAILED event carries the code and status fields, so events for other states have
    // neither key.
    if (state == "FAILED") {
        event.insert("code", 403);
        event.insert("status", 171039);
    }
    // An empty id leaves the accountId key out entirely, rather than storing an empty value.
    if (!accountId.isEmpty())
        event.insert("accountId", accountId);
    return event;
}

inline QVariantMap callEvent(const QString &state, const QString &reason = QString())
{
    return {{"type", "callState"}, {"state", state}, {"reason", reason}};
}

inline QVariantMap incomingEvent(const QString &from)
{
    return {{"type", "incomingCall"}, {"from", from}};
}

// A phone screen on a scripted engine, with stored accounts, a scripted network and short
// bounds, inside a window with its message banner.
struct PhoneFixture : PageFixture
{
    // Binds engine to a freshly installed scripted engine, then clears the shared singletons so
    // that state from an earlier test cannot leak into this one.
    PhoneFixture() : engine(ScriptedSipEngine::installFresh())
    {
        SipRegistrationStatus::resetForTest();
        LocalNotificationService::resetForTest();
        IncomingCallUiState::clear();
        ActiveCallSignal::active().setValue(false);
        // The player gets the shared sound record, so tests can still read what was played after
        // the player itself is owned by RingtonePlayer.
        RingtonePlayer::usePlayerForTest(std::make_unique<ScriptedSoundPlayer>(sound));
        SIPHomeScreen::setTimingForTest(0ms, 300ms, 400ms);
        SIPHomeScreen::setRoomCallPausesForTest(0ms, 0ms);
        // Stores the raw pointer in network before giving away ownership, so network stays null
        // until the screen asks for a connectivity source.
        SIPHomeScreen::useConnectivitySourceForTest([this] {
            auto source = std::make_unique<ScriptedConnectivitySource>();
            network = source.get();
            return source;
        });
    }

    ~PhoneFixture()
    {
        // The QPointer gives null if the screen is already gone, and deleting null does nothing.
        delete screen.data();
        SIPHomeScreen::useConnectivitySourceForTest(nullptr);
        SIPHomeScreen::resetTimingForTest();
        // Puts the room-call pauses back to 600ms and 700ms, and the variant back to sip.
        SIPHomeScreen::setRoomCallPausesForTest(600ms, 700ms);
        AppVariant::setCurrent(AppVariant::sip);
    }

    void store(const QList<SipAccount> &accounts, const std::optional<QString> &activeId)
    {
        // Runs each repository task to completion in turn, saving the accounts before the active
        // id.
        runTask(AccountRepository::saveAll(accounts));
        runTask(AccountRepository::saveActiveId(activeId));
    }

    // Builds the screen and waits until its first automatic registration has run.
    [[nodiscard]] bool start(std::optional<bool> phoneFlavor = std::nullopt)
    {
        screen = new SIPHomeScreen({}, phoneFlavor);
        navigator()->setRoot(screen);
        // True once the log shows the auto-connect start and the screen has stopped connecting,
        // within qWaitFor's default timeout.
        return QTest::qWaitFor([&] { return log.contains("_autoConnect: start") && idle(); });
    }

    // Reports false while no screen exists, so waits cannot pass before start.
    bool idle() const { return screen && !screen->isConnecting(); }

    [[nodiscard]] bool waitForLog(const QString &needle, int count = 1) const
    {
        // Waits up to 5000 ms. With count 2, the needle must appear at least twice.
        return QTest::qWaitFor([&] { return log.count(needle) >= count; }, 5000);
    }

    [[nodiscard]] bool waitForCount(const QString &method, int count) const
    {
        return QTest::qWaitFor([&] { return engine.count(method) >= count; }, 5000);
    }

    // The engine methods called, without the questions that change nothing.
    QStringList operations() const
    {
        QStringList called = engine.methods();
        // Drops every hasActiveCall entry and keeps the order of the other calls.
        called.removeAll("hasActiveCall");
        return called;
    }

    // The screen's keyboard wrapper, which receives typed keys.
    QWidget *keyboard() const
    {
        return screen->findChild<QWidget *>(QStringLiteral("DialerKeyboardFocus"));
    }

    void type(const QString &keys) const { QTest::keyClicks(keyboard(), keys); }
    void press(Qt::Key key) const { QTest::keyClick(keyboard(), key); }

    // The shown call-control button with that accessible label ("Call", "Hang up", ...).
    QAbstractButton *callButton(const QString &label) const
    {
        const QList<QAbstractButton *> buttons = screen->findChildren<QAbstractButton *>();
        for (QAbstractButton *button : buttons) {
            // Hidden buttons with the same label are skipped, and the first visible match wins.
            if (button->accessibleName() == label && button->isVisible())
                return button;
        }
        return nullptr;
    }

    [[nodiscard]] bool click(const QString &label) const
    {
        QAbstractButton *button = callButton(label);
        // When no visible button matches, nothing is clicked.
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // The arguments of the last engine invocation of the method.
    QVariantMap last(const QString &method) const
    {
        const QList<ScriptedSipEngine::Invocation> calls = engine.invocationsOf(method);
        // Gives an empty map when the method was never invoked.
        return calls.isEmpty() ? QVariantMap() : calls.last().arguments;
    }

    // The primary account is registered.
    void registered() const { engine.emitEvent(registrationEvent("REGISTERED", "OK")); }

    ScriptedSipEngine &engine;
    std::shared_ptr<ScriptedSoundPlayer::Record> sound =
            std::make_shared<ScriptedSoundPlayer::Record>();
    ScriptedConnectivitySource *network = nullptr;
    QPointer<SIPHomeScreen> screen;
};

} // namespace PhoneTest
