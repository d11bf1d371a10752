#pragma once

#include "chat/models/chat_room.h"
#include "sip/accounts/active_line_keeper.h"
#include "sip/accounts/registration_coordinator.h"
#include "sip/accounts/registration_retry.h"
#include "sip/accounts/sip_account.h"
#include "sip/call_history_entry.h"
#include "sip/caller_id_prefix/caller_id_prefix.h"
#include "sip/sip_audio_warmup.h"
#include "sip/sip_client.h"
#include "sip/sip_event.h"
#include "utils/completion.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConnectivityMonitor;
class ConnectivitySource;
class QKeyEvent;
class QTimer;
class SipOnboardingCard;

// The phone screen: the dial pad, the call controls and the registration status of the SIP
// side. At most one exists at a time. It is the one place that talks to the engine during
// normal use: it owns the engine bridge, the extension's coordinator, the audio warm-up and the
// network monitor, is the only listener of the engine's events, registers the active account
// (and, in the chat flavour, the organisation's extension) and keeps the call state.
//
// Its state is spread over source files by concern: set-up and disposal here, registration in
// sip_home_screen_registration.cpp, engine events in sip_home_screen_events.cpp.
class SIPHomeScreen : public QWidget
{
    Q_OBJECT

public:
    // `phoneFlavor` overrides the build's flavour: false makes the screen behave as the chat
    // flavour (the kiosk), true as the phone flavour.
    explicit SIPHomeScreen(std::function<void()> onKioskSetup = {},
                           std::optional<bool> phoneFlavor = std::nullopt,
                           QWidget *parent = nullptr);
    ~SIPHomeScreen() override;

    bool active() const { return _active; }
    // Turning true gives the dial pad the keyboard focus after the next frame.
    void setActive(bool active);
    const std::function<void()> &onKioskSetup() const { return _onKioskSetup; }
    // The kiosk's phone: it dials straight from its one account and offers nothing that logs
    // in or opens another user's account, settings or history.
    void lockForKiosk();
    bool isKioskLocked() const { return _kioskLocked; }

    // What the screen shows and counts on, for the displays and for tests.
    RegistrationState regState() const { return _regState; }
    // The last failure of the primary registration is still what the chip and the diagnosis
    // tell: the registration failed, or it is being tried again after a failure.
    bool showsRegistrationFailure() const;
    const QString &regFailReason() const { return _regFailReason; }
    const QString &diagnosisReason() const { return _diagnosisReason; }
    int regFailCode() const { return _regFailCode; }
    int regFailStatus() const { return _regFailStatus; }
    CallState callState() const { return _callState; }
    bool isConnecting() const { return _isConnecting; }
    // The last look at the store found no account at all.
    bool noAccountsAtStart() const;
    bool incomingRinging() const { return _incomingRinging; }
    const QString &incomingFrom() const { return _incomingFrom; }
    const QString &historyNumber() const { return _historyNumber; }
    CallDirection callDirection() const { return _callDirection; }
    int callSeconds() const { return _callSeconds; }
    const QString &activeAccountLabel() const { return _activeAccountLabel; }
    // The account last handed to the engine as primary; none when none.
    const std::optional<SipAccount> &registeredAccount() const;
    const QString &dialNumber() const { return _dialNumber; }
    const QString &displayDestination() const { return _displayDestination; }
    bool isOnHold() const { return _isOnHold; }
    // A transfer the far end took on waits for its final word (see _transferPending).
    const std::optional<QString> &transferPending() const { return _transferPending; }
    bool currentIsRoomCall() const { return _currentIsRoomCall; }
    const QList<ChatRoom> &numberedRooms() const { return _numberedRooms; }
    const std::optional<ChatRoom> &fromRoom() const { return _fromRoom; }
    const std::optional<CallerIdPrefix> &selectedPrefix() const { return _selectedPrefix; }
    bool isChatFlavor() const { return _isChatFlavor(); }
    // A call is up, or ended less than the idle delay ago: call requests are dropped.
    bool isBusy() const { return _callState != CallState::none; }
    // A call is being placed, rings in, is being answered or is up: whatever replaced this
    // screen now would take the call's engine with it.
    bool holdsCall() const;
    // The dial pad takes the typed keys after this turn of the event loop, unless a call rings,
    // a page lies over the screen, or a control of the screen has them.
    void takeKeyboard();

    // The application came back to the foreground after a pause.
    void onResumed();

    // Test hooks: the source of connectivity changes for screens built from now on (null gives
    // the platform's), and shorter bounds.
    static void
    useConnectivitySourceForTest(std::function<std::unique_ptr<ConnectivitySource>()> factory);
    static void setTimingForTest(std::chrono::milliseconds regainDelay,
                                 std::chrono::milliseconds idleDelay,
                                 std::chrono::milliseconds switchBound);
    static void resetTimingForTest();
    // The pauses after re-registering the extension for a room call, and between its attempts.
    static void setRoomCallPausesForTest(std::chrono::milliseconds reregister,
                                         std::chrono::milliseconds retry);

Q_SIGNALS:
    // After each change of what the screen shows.
    void rebuilt();
    // A room's call request was refused before it touched the screen (no registration): the
    // screen that asked is the one to show again.
    void outgoingCallRefused();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Tests reach the actions that other screens are handed.
    friend struct SIPHomeScreenProbe;

    static std::chrono::milliseconds _idleDelay();
    static std::chrono::milliseconds _switchBound();
    bool _isChatFlavor() const;
    // Dial-pad calls leave from the active account (the phone flavour and the kiosk), not
    // through a chat room.
    bool _dialsFromActiveAccount() const;
    QString _userAgent() const;
    void _log(const QString &message) const;
    void _rebuild();
    void _onApplicationStateChanged(Qt::ApplicationState state);
    void _requestDialerFocus();

    // Set-up steps (sip_home_screen.cpp).
    QCoro::Task<> _checkPermissions();
    QCoro::Task<> _initVersion();
    QCoro::Task<> _loadActiveAccountLabel();

    // Registration (sip_home_screen_registration.cpp). What the engine registers and when is
    // the line keeper's; these are its triggers and its engine steps.
    QCoro::Task<> _autoConnect();
    // Asks the keeper for the line; a failed engine step shows as the failed state and is tried
    // again on the retry schedule.
    QCoro::Task<> _followLine(ActiveLineKeeper::Ask ask);
    // The call has ended: what waited for it is applied, in one pass.
    QCoro::Task<> _applyAfterCall();
    QCoro::Task<> _takeLineOutcome(QCoro::Task<ActiveLineKeeper::Result> pass);
    void _showLineFailure(const std::exception_ptr &failure);
    ActiveLineKeeper::Steps _lineSteps();
    QCoro::Task<> _unregisterLine();
    void _onLineChanged(const std::optional<SipAccount> &account);
    // The keeper handed another account to the engine, or let go of the one it held.
    void _onLineHanded(const std::optional<SipAccount> &account);
    void _onLineWaitingForCall();
    void _onLineWaitingChanged();
    // The held account was deleted or revoked: the user is told which line is used now.
    void _onHeldLeftStore(const SipAccount &gone, const std::optional<SipAccount> &next,
                          bool callUp);
    // What the status row says under its line: a change that waits for the end of the call, or
    // why nothing registers while logged out; empty when neither.
    QString _lineNote() const;
    static QString _needsLoginText(const SipAccount &account);
    // Logged out with no line while another account could register: the status row offers the
    // settings page to choose one.
    bool _offersLineChoice() const;
    QCoro::Task<> _registerAccount(SipAccount account);
    QCoro::Task<> _ensureOrgRegistered(QList<SipAccount> accounts,
                                       std::optional<SipAccount> active);
    QCoro::Task<> _onNetworkRegained();
    QCoro::Task<> _handleAccountsChanged();
    QCoro::Task<> _onRegistrationHandedBack();
    // The settings screen's account switch, called once the new active id (or none) is stored:
    // the engine unregisters, then the store's active account (none: nothing) registers;
    // completes at its first registered or failed event, or after the switch bound. During a
    // call it only notes the change, which is applied when the call has ended.
    QCoro::Task<> _onActiveAccountChanged(std::optional<SipAccount> account);
    QCoro::Task<> _changeActiveAccount(Completion waiter);
    void _showSwitchFailure(const std::exception_ptr &failure);
    // The account the engine holds as primary left the store: the store's active account takes
    // its place.
    QCoro::Task<> _followRemovedAccount();
    // A failed primary registration (its SIP code, 0 without one, and the registrar's
    // Retry-After in seconds, 0 without one) is tried again later.
    void _scheduleRetry(int sipCode, int retryAfter = 0);
    void _onRetryDue();
    void _onAccountsChanged();

    // Engine events (sip_home_screen_events.cpp).
    void _onSipEvent(const std::shared_ptr<const SipEvent> &event);
    void _logEvent(const SipEvent &event);
    void _onRegistrationState(const RegistrationStateEvent &event);
    void _onCallState(const CallStateEvent &event);
    void _onCallConfirmed();
    void _onCallEnded();
    void _onCallTick();
    void _onIncomingCall(const IncomingCallEvent &event);
    // A caller the engine turned away as busy while a call was up: a missed call.
    void _onIncomingCallRefused(const IncomingCallRefusedEvent &event);
    void _onIncomingCallShownOrGone();
    void _showInAppIncoming(const QString &from);
    void _onTransferStatus(const TransferStatusEvent &event);

    // Call placement (sip_home_screen_call_placement.cpp).
    // A call is being placed (the engine has not answered yet) or a room outbound call is
    // being prepared: another press places nothing.
    bool _isPlacingCall() const { return _placingCall || _startingRoomOutbound; }
    void _clearRoomCall();
    // An accepted call stays "being placed" until the engine's first report on it.
    void _awaitCallState();
    void _onOutgoingCallRequested();
    void _onCallPressed();
    QCoro::Task<> _handleCall();
    // The flavour's registration for placing calls is up; the refusal's log line.
    bool _canPlaceCalls() const;
    void _logNotRegistered();
    void _clearPendingRequest();
    QCoro::Task<std::optional<QString>> _resolveOutboundAccountId(bool isRoom,
                                                                  std::optional<QString> hubHost);
    // How a call through the organisation's extension ended.
    enum class RoomCallOutcome { accepted, extensionUnavailable, refused };
    QCoro::Task<RoomCallOutcome> _placeRoomCall(QString accountId);
    QCoro::Task<> _reregisterOrgForRoomCall();
    QCoro::Task<> _startRoomOutboundFromDialpad(ChatRoom room, QString number);
    QCoro::Task<> _startDirectDial(ChatRoom room, QString number, QString masked);
    QCoro::Task<> _startConferenceFallback(ChatRoom room, QString number, QString masked);
    void _showCallFailed(const QString &error);
    QCoro::Task<> _showMicErrorDialog();
    QCoro::Task<> _loadNumberedRooms();
    QCoro::Task<> _loadCallerIdPrefixes();
    void _dropSelectedPrefixIfHidden();
    void _logPrefixVisibility();

    // In-call control (sip_home_screen_call_control.cpp).
    QCoro::Task<> _handleAnswer();
    // Back to the page that holds the phone screen, so that the answered call's controls show.
    void _showPhonePage();
    QCoro::Task<> _handleHangup();
    QCoro::Task<> _handleToggleHold();
    QCoro::Task<> _handleTransfer();
    QCoro::Task<std::optional<QString>> _promptTransferDestination();
    QCoro::Task<> _unholdAfterFailedTransfer();
    QCoro::Task<> _handlePark();
    QCoro::Task<> _handleParkPickup(QString slot);
    // Holds the call unless it is held already; false (after the log line and the banner) when
    // the engine refused.
    QCoro::Task<bool> _holdBefore(QString logPrefix);
    void _sendDtmf(const QString &key);
    // An action for the app-wide call views: runs `step` while the screen exists, nothing after.
    static std::function<QCoro::Task<>()> _boundAction(QPointer<SIPHomeScreen> self,
                                                       QCoro::Task<> (SIPHomeScreen::*step)());

    // Dial pad, number entry and keyboard (sip_home_screen_dial_pad.cpp).
    bool _isCallShown() const;
    // A press on a call control that replaced the call button, less than a double-click
    // interval after that button was pressed.
    bool _isSecondPressOfTheCallButton() const;
    // Less than a double-click interval since that first press.
    static bool _isSecondPress(const QElapsedTimer &firstPress);
    QWidget *_buildDialerBody();
    void _fitDialPad();
    QWidget *_buildNumberDisplay();
    QWidget *_buildDialPad();
    void _updateNumberDisplay();
    void _updateCallButtons();
    QWidget *_buildCallButton(const QString &shown);
    void _onDialKeyPressed(const QString &key);
    void _onBackspace();
    void _clearNumber();
    QCoro::Task<> _showPasteMenu(QPoint position);
    QCoro::Task<> _pasteFromClipboard();
    bool _handleKeyEvent(QKeyEvent *event);

    // Status row, selectors, banners and dialogs (sip_home_screen_displays.cpp).
    void _buildLayout();
    QWidget *_buildStatusRow();
    QWidget *_buildLoginPromptBanner();
    QWidget *_buildCallFromSelector();
    QWidget *_buildPrefixSelector();
    QWidget *_buildActiveCallCard();
    void _updateDisplays();
    // Tab goes through the controls as they read, from the status row down to the call buttons.
    void _orderTabChain();
    // Enter on a control that has the keyboard presses it; false when none has it.
    bool _pressFocusedControl(QKeyEvent *event);
    void _updateStatusRow();
    void _updateSelectors();
    void _updateActiveCallCard();
    QString _activeCallLabel() const;
    void _showConnectionDiagnosis();
    // What the diagnosis sheet adds about the tries: they go on, or they wait for the user.
    QString _retryNote() const;
    QCoro::Task<> _openUserLogin();
    QCoro::Task<> _openSipSettings();
    QCoro::Task<> _openCallHistory();
    QCoro::Task<> _openAccountScreen();
    void _openUsageGuide();

    // Parameters.
    bool _active = true;
    std::function<void()> _onKioskSetup;
    std::optional<bool> _phoneFlavor;
    bool _kioskLocked = false;

    // Owned by the screen.
    SipClient _sipClient;
    RegistrationCoordinator _coordinator;
    SipAudioWarmup _audioWarmup;
    QWidget *_focusNode = nullptr;
    std::unique_ptr<SipEventStream> _eventSubscription;
    std::unique_ptr<ConnectivityMonitor> _connectivityMonitor;
    QTimer *_callTimer = nullptr;
    std::optional<Completion> _registrationWaiter;
    RegistrationRetry _registrationRetry;
    // Decides what the engine registers, and when; a child of the screen.
    ActiveLineKeeper *_lineKeeper = nullptr;
    // A line has registered during this screen's life: the onboarding step is done.
    bool _everRegistered = false;
    // Chain tasks queued by this screen hold a weak reference; they do nothing once it is gone.
    std::shared_ptr<int> _registrationOwner = std::make_shared<int>(0);

    QString _appVersion;
    RegistrationState _regState = RegistrationState::none;
    // This screen has handed an account to the engine. Until then an unregistration the engine
    // reports is the previous screen's (the one a logout or login replaced): this screen keeps
    // a state of its own.
    bool _registeredHere = false;
    // Another line was handed to the engine: the unregistration it still reports is the old
    // line's, until the new line's first report.
    bool _endingOfOldLine = false;
    // The account last handed to the engine as primary.
    std::optional<SipAccount> _lineHanded;
    QString _regFailReason;
    QString _diagnosisReason;
    int _regFailCode = 0;
    int _regFailStatus = 0;
    // The last failure of the primary registration, kept while it is tried again (the engine
    // then reports "registering" for as long as a try waits for the registrar): the chip and
    // the diagnosis go on telling it until a try registers or another account is chosen.
    struct RegistrationFailure
    {
        QString reason;
        QString diagnosisReason;
        int code = 0;
        int status = 0;
    };
    std::optional<RegistrationFailure> _lastFailure;
    // Missed calls recorded in the history above the current call's entry while it was up.
    int _missedDuringCall = 0;
    // The line's note last told in a banner, while it may still show.
    QString _lineNoteShown;
    // Callers refused while an incoming call's overlay lay over the banners: told once it goes.
    QStringList _missedWhileRinging;
    bool _isConnecting = false;

    CallState _callState = CallState::none;
    bool _isOnHold = false;
    bool _isAnswering = false;
    // Hung up here; the engine has not told of the call's end yet.
    bool _endingCall = false;
    // The destination of the transfer that the far end took on and has given no final word
    // of; none without one. Gave up: the engine has given the call back meanwhile.
    std::optional<QString> _transferPending;
    bool _transferGaveUp = false;
    QString _dialNumber;
    QString _displayDestination;
    bool _pendingIsRoomCall = false;
    bool _pendingIsConferenceCall = false;
    std::optional<QString> _pendingHubHost;
    QString _pendingName;
    std::optional<qint64> _pendingRoomId;
    std::optional<qint64> _currentRoomId;
    QList<ChatRoom> _numberedRooms;
    std::optional<ChatRoom> _fromRoom;
    QList<CallerIdPrefix> _callerIdPrefixes;
    std::optional<CallerIdPrefix> _selectedPrefix;
    std::optional<qint64> _accountPrefixGroupId;
    bool _loginBannerDismissed = false;
    bool _currentIsRoomCall = false;
    bool _currentIsConferenceCall = false;
    QString _currentRoomName;
    QString _incomingFrom;
    bool _incomingRinging = false;
    QString _historyNumber;
    CallDirection _callDirection = CallDirection::outgoing;
    QString _activeAccountLabel;
    // The numbered rooms did not load; loading runs again on network regain and activation.
    bool _numberedRoomsLoaded = false;
    bool _loadingNumberedRooms = false;
    // Asked for again (a network regain, an activation) while a load was on its way.
    bool _numberedRoomsAskedAgain = false;
    std::optional<QDateTime> _incomingRingStartedAt;
    int _callSeconds = 0;
    // Runs from the confirmed state to the end of the call: the talk time is read from it,
    // not counted in ticks.
    QElapsedTimer _callClock;
    bool _placingCall = false;
    quint64 _placement = 0;
    QElapsedTimer _callButtonPressedAt;
    // Enter's own: Enter placed a call; a second Enter that soon does not end it.
    QElapsedTimer _enterPressedAt;
    bool _startingRoomOutbound = false;

    // Rises with every call that starts, so that the return to idle of an ended call never
    // touches a newer one.
    quint64 _callGeneration = 0;
    Qt::ApplicationState _lastApplicationState = Qt::ApplicationActive;

    // The widgets, built once and brought up to date by each rebuild.
    QWidget *_column = nullptr;
    QWidget *_statusRow = nullptr;
    QWidget *_prefixSelector = nullptr;
    QWidget *_callFromSelector = nullptr;
    QWidget *_loginBanner = nullptr;
    QWidget *_callCard = nullptr;
    QWidget *_dialerBody = nullptr;
    QWidget *_numberDisplay = nullptr;
    QWidget *_dialPad = nullptr;
    QWidget *_callButtonSlot = nullptr;
    QString _callButtonsShown;
    // The controls in the order Tab last took them in.
    QList<QPointer<QWidget>> _tabChain;
    QList<CallerIdPrefix> _prefixesShown;
    QList<qint64> _roomsShown;
    SipOnboardingCard *_onboardingCard = nullptr;
};
