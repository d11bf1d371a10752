/*
 * Checks the app-wide call state holders (the outgoing call request, the active-call flag, the
 * room call UI state and the incoming call UI state) for when a write notifies listeners and when
 * it stays silent. Every holder is static and shared by the whole process, so each test starts
 * from the state that cleanup leaves behind. Listeners connect to the `changed` signal of each
 * holder's notifier and read the current value back through `notifier().value()`. The incoming
 * state also stores answer and decline actions, which the tests run and then drop.
 */
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "sip/active_call_signal.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/outgoing_call_request.h"
#include "sip/room_call_ui_state.h"

#include <QSignalSpy>
#include <QTest>

// The app-wide call values: who hears what, and when a write notifies nobody.
class CallSignalsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt runs cleanup after every test function. The holders outlive each test, so this resets all
    // of them. onHangUp is reset on its own because clear keeps it, as the room call test shows.
    void cleanup()
    {
        OutgoingCallRequest::consume();
        ActiveCallSignal::active().setValue(false);
        RoomCallUiState::clear();
        RoomCallUiState::onHangUp = nullptr;
        IncomingCallUiState::clear();
    }

    // A request notifies even when it repeats an equal target, so two requests give two signals.
    // Only the first consume notifies, because the second finds nothing held, so the total is 2 +
    // 1 = 3.
    void requestsNotifyEachTimeAndConsumingNothingNobody()
    {
        QSignalSpy heard(&OutgoingCallRequest::notifier(), &ChangeSignal::changed);
        const OutgoingCallTarget target{.number = "*8123#0312345678",
                                        .name = "営業部",
                                        .displayDestination = "0312345678",
                                        .hubHost = "hub.example",
                                        .isRoomCall = true};
        OutgoingCallRequest::request(target);
        OutgoingCallRequest::request(target);
        QCOMPARE(heard.count(), 2);
        const OutgoingCallTarget held = *OutgoingCallRequest::notifier().value();
        QCOMPARE(held.displayDestination, std::optional<QString>("0312345678"));
        // The flags left out of the designated initializer take their default of false.
        QVERIFY(held.isRoomCall && !held.isConferenceCall && !held.isParkPickup);
        OutgoingCallRequest::consume();
        OutgoingCallRequest::consume();
        QCOMPARE(heard.count(), 3);
        QVERIFY(!OutgoingCallRequest::notifier().value());
    }

    // The shell listens first; the phone screen, listening after it, consumes inside its own
    // notification, and the shell has still seen the request.
    void listenersRunInOrderAndMayConsume()
    {
        QStringList seen;
        QObject shell;
        QObject phone;
        // Both lambdas use direct connections on the same signal, so Qt calls them in the order
        // they were connected: shell first, then phone.
        connect(&OutgoingCallRequest::notifier(), &ChangeSignal::changed, &shell, [&] {
            seen.append(OutgoingCallRequest::notifier().value() ? "shell: request"
                                                                : "shell: nothing");
        });
        connect(&OutgoingCallRequest::notifier(), &ChangeSignal::changed, &phone, [&] {
            if (!OutgoingCallRequest::notifier().value())
                return;
            seen.append("phone: request");
            // Consuming here emits changed again from inside the current emission. The shell runs
            // a second time and sees nothing, which gives the third entry. The phone's early
            // return on an empty value stops the nesting from going any deeper.
            OutgoingCallRequest::consume();
        });
        OutgoingCallRequest::request({.number = "201", .name = "受付"});
        QCOMPARE(seen, QStringList({"shell: request", "phone: request", "shell: nothing"}));
    }

    void activeCallNotifiesOnlyOnChange()
    {
        // setValue notifies only on a real change: true is a change, true again is silent, and
        // false is a change, giving 2.
        QSignalSpy heard(&ActiveCallSignal::active(), &BoolNotifier::changed);
        ActiveCallSignal::active().setValue(true);
        ActiveCallSignal::active().setValue(true);
        ActiveCallSignal::active().setValue(false);
        QCOMPARE(heard.count(), 2);
    }

    void roomCallUpdatesNotifyAndClearKeepsTheHangUp()
    {
        QSignalSpy heard(&RoomCallUiState::notifier(), &ChangeSignal::changed);
        int hangUps = 0;
        RoomCallUiState::onHangUp = [&] { ++hangUps; };
        // Unlike the active flag, update notifies even with identical arguments, so three updates
        // give 3 signals. Two clears add only 1, because the second finds nothing to clear.
        RoomCallUiState::update("営業部", false, 0);
        RoomCallUiState::update("営業部", false, 0);
        RoomCallUiState::update("営業部", true, 61);
        QCOMPARE(heard.count(), 3);
        QCOMPARE(RoomCallUiState::notifier().value()->seconds, 61);
        RoomCallUiState::clear();
        RoomCallUiState::clear();
        QCOMPARE(heard.count(), 4);
        // hangUp still reaches the callback after clear, which shows that clear leaves onHangUp in
        // place. With the callback set to null, hangUp does nothing.
        RoomCallUiState::hangUp();
        QCOMPARE(hangUps, 1);
        RoomCallUiState::onHangUp = nullptr;
        RoomCallUiState::hangUp(); // nothing to call
        QCOMPARE(hangUps, 1);
    }

    // A second show replaces caller and actions; a clear drops both actions, so that a later
    // click does nothing.
    void incomingShowReplacesAndClearDropsTheActions()
    {
        QStringList ran;
        // Builds an action that records its name. The coroutine captures ran by reference, so ran
        // must outlive every stored action. It has no suspension point, so it finishes inside the
        // answer or decline call.
        const auto action = [&ran](QString name) -> IncomingCallUiState::Action {
            return [&ran, name]() -> QCoro::Task<> {
                ran.append(name);
                co_return;
            };
        };
        QSignalSpy heard(&IncomingCallUiState::notifier(), &ChangeSignal::changed);
        // The second show replaces both the caller and both actions. That is why only the 202
        // actions run below.
        IncomingCallUiState::show("sip:201@h", action("answer 201"), action("decline 201"));
        IncomingCallUiState::show("sip:202@h", action("answer 202"), action("decline 202"));
        QCOMPARE(heard.count(), 2);
        QCOMPARE(IncomingCallUiState::notifier().value()->from, QString("sip:202@h"));
        // answer and decline return true when an action is stored, and they run it.
        QVERIFY(IncomingCallUiState::answer());
        QVERIFY(IncomingCallUiState::decline());
        QCOMPARE(ran, QStringList({"answer 202", "decline 202"}));

        IncomingCallUiState::clear();
        IncomingCallUiState::clear();
        QCOMPARE(heard.count(), 3);
        // After clear, no action is stored, so both calls return false and ran stays at 2 entries.
        QVERIFY(!IncomingCallUiState::answer());
        QVERIFY(!IncomingCallUiState::decline());
        QCOMPARE(ran.size(), 2);
    }

    // The answer action usually clears the state (and so the stored action) while it runs.
    void anActionMayClearTheStateItCameFrom()
    {
        int answered = 0;
        // The third argument `{}` is an empty decline action. Only answer matters here.
        IncomingCallUiState::show("sip:201@h",
                                  [&answered]() -> QCoro::Task<> {
                                      // Clearing inside the running action drops the stored action
                                      // while it is still executing. answer must still report
                                      // true, and the action must run exactly once.
                                      IncomingCallUiState::clear();
                                      ++answered;
                                      co_return;
                                  },
                                  {});
        QVERIFY(IncomingCallUiState::answer());
        QCOMPARE(answered, 1);
        QVERIFY(!IncomingCallUiState::notifier().value());
    }
};

TAMSEL_TEST(CallSignalsTest)
#include "call_signals_test.moc"
