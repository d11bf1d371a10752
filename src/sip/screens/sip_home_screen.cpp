#include "sip/screens/sip_home_screen.h"

#include "auth/auth_service.h"
#include "build_config.h"
#include "sip/accounts/account_repository.h"
#include "sip/active_call_signal.h"
#include "sip/connectivity_monitor.h"
#include "sip/incoming_call_ui_state.h"
#include "sip/local_notification_service.h"
#include "sip/outgoing_call_request.h"
#include "sip/primary_registration_loan.h"
#include "sip/ringtone_player.h"
#include "sip/room_call_ui_state.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/first_frame.h"
#include "utils/guarded_step.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

namespace {

struct Timing
{
    std::chrono::milliseconds regainDelay = ConnectivityMonitor::defaultDelay;
    std::chrono::milliseconds idleDelay{2000};
    std::chrono::milliseconds switchBound{15000};
};

Timing &timing()
{
    static Timing value;
    return value;
}

std::function<std::unique_ptr<ConnectivitySource>()> &connectivitySourceFactory()
{
    static std::function<std::unique_ptr<ConnectivitySource>()> factory;
    return factory;
}

} // namespace

SIPHomeScreen::SIPHomeScreen(std::function<void()> onKioskSetup, std::optional<bool> phoneFlavor,
                             QWidget *parent)
    : QWidget(parent),
      _onKioskSetup(std::move(onKioskSetup)),
      _phoneFlavor(phoneFlavor),
      _coordinator(_sipClient),
      _audioWarmup([client = _sipClient] { return client.warmUpAudio(); }),
      _lastApplicationState(QGuiApplication::applicationState())
{
    setObjectName(QStringLiteral("SIPHomeScreen"));
    _lineKeeper = new ActiveLineKeeper(_lineSteps(), this);
    connect(_lineKeeper, &ActiveLineKeeper::lineChanged, this, &SIPHomeScreen::_onLineHanded);
    connect(_lineKeeper, &ActiveLineKeeper::waitingForCall, this,
            &SIPHomeScreen::_onLineWaitingForCall);
    connect(_lineKeeper, &ActiveLineKeeper::deselected, this, [this] {
        _activeAccountLabel.clear();
        _rebuild();
    });
    connect(_lineKeeper, &ActiveLineKeeper::waitingChanged, this,
            &SIPHomeScreen::_onLineWaitingChanged);
    connect(_lineKeeper, &ActiveLineKeeper::heldLeftStore, this, &SIPHomeScreen::_onHeldLeftStore);
    _buildLayout();
    _rebuild();

    // The set-up, in this order; nothing here waits.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &SIPHomeScreen::_onApplicationStateChanged);
    _eventSubscription = _sipClient.eventStream();
    connect(_eventSubscription.get(), &SipEventStream::event, this, &SIPHomeScreen::_onSipEvent);
    runUnawaited(_checkPermissions());
    std::unique_ptr<ConnectivitySource> source;
    if (connectivitySourceFactory())
        source = connectivitySourceFactory()();
    QPointer<SIPHomeScreen> self = this;
    _connectivityMonitor = std::make_unique<ConnectivityMonitor>(
            _boundAction(self, &SIPHomeScreen::_onNetworkRegained), std::move(source),
            timing().regainDelay);
    _connectivityMonitor->start();
    // The account list is read with its passwords from the key store, whose first answer takes
    // tens of milliseconds: the label and the registration start once the first frame is drawn.
    FirstFrame::whenDrawn(this, [this] { runUnawaited(_loadActiveAccountLabel()); });
    connect(&AccountRepository::revision(), &RevisionNotifier::changed, this,
            &SIPHomeScreen::_onAccountsChanged);
    connect(&_registrationRetry, &RegistrationRetry::due, this, &SIPHomeScreen::_onRetryDue);
    connect(&OutgoingCallRequest::notifier(), &ChangeSignal::changed, this,
            &SIPHomeScreen::_onOutgoingCallRequested);
    connect(&PrimaryRegistrationLoan::handedBack(), &ChangeSignal::changed, this,
            [this] { runUnawaited(_onRegistrationHandedBack()); });
    connect(&IncomingCallUiState::notifier(), &ChangeSignal::changed, this,
            &SIPHomeScreen::_onIncomingCallShownOrGone);
    // A logout that was to follow the call was cancelled (or could not be done): what waited
    // for it is applied. A logout that was done has replaced this screen by then.
    connect(&AuthService::logoutAfterCall(), &BoolNotifier::changed, this, [this](bool promised) {
        if (!promised)
            QTimer::singleShot(0, this, [this] { runUnawaited(_applyAfterCall()); });
    });
    // A login or a logout changes which accounts may register.
    connect(&AuthService::authRevision(), &RevisionNotifier::changed, this,
            [this] { runUnawaited(_followLine(ActiveLineKeeper::Ask::follow)); });
    // So does a login that becomes known once the key store answers.
    connect(&AuthService::loginUnknown(), &BoolNotifier::changed, this, [this] {
        _rebuild();
        runUnawaited(_followLine(ActiveLineKeeper::Ask::follow));
    });
    if (_isChatFlavor())
        runUnawaited(_loadNumberedRooms());
    else
        runUnawaited(_loadCallerIdPrefixes());
    FirstFrame::whenDrawn(this, [this] { runUnawaited(_initVersion()); });
    if (_active)
        QTimer::singleShot(0, this, &SIPHomeScreen::_requestDialerFocus);
}

SIPHomeScreen::~SIPHomeScreen()
{
    // The disposal, in this order. Chain tasks queued by this screen register nothing from now
    // on, and the actions handed to the app-wide call views go with it.
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(&AccountRepository::revision(), nullptr, this, nullptr);
    disconnect(&OutgoingCallRequest::notifier(), nullptr, this, nullptr);
    disconnect(&PrimaryRegistrationLoan::handedBack(), nullptr, this, nullptr);
    disconnect(&IncomingCallUiState::notifier(), nullptr, this, nullptr);
    disconnect(&AuthService::authRevision(), nullptr, this, nullptr);
    disconnect(&AuthService::logoutAfterCall(), nullptr, this, nullptr);
    disconnect(&AuthService::loginUnknown(), nullptr, this, nullptr);
    _eventSubscription.reset();
    _connectivityMonitor->dispose();
    _connectivityMonitor.reset();
    if (_callTimer)
        _callTimer->stop();
    _registrationOwner.reset();
    _coordinator.dispose();
    IncomingCallUiState::clear();
    // No screen follows the call any more (the application quits): nothing waits for its end.
    ActiveCallSignal::active().setValue(false);
    RoomCallUiState::onHangUp = nullptr;
    RoomCallUiState::clear();
    runUnawaited(RingtonePlayer::stop());
    runUnawaited(LocalNotificationService::cancelIncomingCall());
    const SipClient client = _sipClient;
    runUnawaited([](SipClient client) -> QCoro::Task<> {
        try {
            co_await client.unregister();
        } catch (...) {
            // The engine goes down next anyway.
        }
    }(client));
    runUnawaited(client.dispose());
}

std::function<QCoro::Task<>()> SIPHomeScreen::_boundAction(QPointer<SIPHomeScreen> self,
                                                           QCoro::Task<> (SIPHomeScreen::*step)())
{
    return [self, step]() -> QCoro::Task<> {
        if (self)
            return (self.data()->*step)();
        return []() -> QCoro::Task<> { co_return; }();
    };
}

void SIPHomeScreen::setActive(bool active)
{
    const bool turnedActive = active && !_active;
    _active = active;
    if (!turnedActive)
        return;
    QTimer::singleShot(0, this, &SIPHomeScreen::_requestDialerFocus);
    // A room list that failed to load at start is asked for again when the tab shows.
    if (_isChatFlavor())
        runUnawaited(_loadNumberedRooms());
}

void SIPHomeScreen::lockForKiosk()
{
    _kioskLocked = true;
    _rebuild();
}

bool SIPHomeScreen::holdsCall() const
{
    return _isPlacingCall() || _isAnswering || _incomingRinging || _endingCall
            || _callState == CallState::calling || _callState == CallState::ringing
            || _callState == CallState::confirmed;
}

bool SIPHomeScreen::_dialsFromActiveAccount() const
{
    return !_isChatFlavor() || _kioskLocked;
}

bool SIPHomeScreen::_isChatFlavor() const
{
    if (_phoneFlavor)
        return !*_phoneFlavor;
    return AppVariant::current() == AppVariant::chat;
}

QString SIPHomeScreen::_userAgent() const
{
    return QStringLiteral("TamselSIP/") + _appVersion + QStringLiteral(" (Mac)");
}

void SIPHomeScreen::_log(const QString &message) const
{
    DebugLogger::instance().log(message);
}

void SIPHomeScreen::_rebuild()
{
    _updateDisplays();
    Q_EMIT rebuilt();
}

void SIPHomeScreen::_requestDialerFocus()
{
    if (_incomingRinging)
        return;
    // Under a page opened over it the screen leaves the keys to that page (it takes them when
    // it shows again); a control of its own that has them keeps them.
    const Navigator *navigator = Navigator::of(this);
    const QWidget *top = navigator ? navigator->topPage() : nullptr;
    if (top && top != this && !top->isAncestorOf(this))
        return;
    const QWidget *focused = QApplication::focusWidget();
    if (focused && focused != _focusNode && isAncestorOf(focused))
        return;
    _focusNode->setFocus(Qt::OtherFocusReason);
}

void SIPHomeScreen::takeKeyboard()
{
    QTimer::singleShot(0, this, &SIPHomeScreen::_requestDialerFocus);
}

void SIPHomeScreen::_onApplicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = _lastApplicationState;
    _lastApplicationState = state;
    if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive)
        onResumed();
}

void SIPHomeScreen::onResumed()
{
    if (!_isConnecting && _regState == RegistrationState::failed) {
        _log(QStringLiteral("lifecycle resumed & regState=failed → 再登録をトリガ"));
        runUnawaited(_onNetworkRegained());
        return;
    }
    _log(QStringLiteral("lifecycle resumed: regState=") + registrationStateNames.nameOf(_regState)
         + QStringLiteral(" isConnecting=")
         + (_isConnecting ? QStringLiteral("true") : QStringLiteral("false"))
         + QStringLiteral(" → 再登録しない"));
}

QCoro::Task<> SIPHomeScreen::_checkPermissions()
{
    try {
        co_await LocalNotificationService::init();
        co_await LocalNotificationService::requestPermission();
    } catch (...) {
        DebugLogger::instance().log(QStringLiteral("権限確認: 通知許可の取得に失敗"),
                                    errorText(std::current_exception()), QString());
    }
}

QCoro::Task<> SIPHomeScreen::_initVersion()
{
    // Read from the build, so it never waits; the first registration carries it.
    _appVersion = QString::fromLatin1(BuildConfig::version);
    _rebuild();
    _log(QStringLiteral("app version: ") + _appVersion + QStringLiteral("  platform: macos"));
    runUnawaited(_autoConnect());
    co_return;
}

QCoro::Task<> SIPHomeScreen::_loadActiveAccountLabel()
{
    // Once the line keeper has looked at the store, the row names the line the engine holds:
    // a switch that waits for the end of a call is not a registered line yet.
    if (_lineKeeper->passed()) {
        _onLineChanged(_lineKeeper->held());
        _logPrefixVisibility();
        co_return;
    }
    const std::optional<QList<SipAccount>> stored =
            co_await guardedStep(this, AccountRepository::loadAll());
    if (!stored)
        co_return;
    const QList<SipAccount> &accounts = *stored;
    const std::optional<QString> activeId = AccountRepository::loadActiveId();
    QString label;
    std::optional<qint64> groupId;
    for (const SipAccount &account : accounts) {
        if (activeId && account.id() == *activeId) {
            label = account.label();
            groupId = account.callerIdPrefixGroupId();
        }
    }
    _activeAccountLabel = label;
    _accountPrefixGroupId = groupId;
    _dropSelectedPrefixIfHidden();
    _logPrefixVisibility();
    _rebuild();
}

void SIPHomeScreen::useConnectivitySourceForTest(
        std::function<std::unique_ptr<ConnectivitySource>()> factory)
{
    connectivitySourceFactory() = std::move(factory);
}

void SIPHomeScreen::setTimingForTest(std::chrono::milliseconds regainDelay,
                                     std::chrono::milliseconds idleDelay,
                                     std::chrono::milliseconds switchBound)
{
    timing() = Timing{regainDelay, idleDelay, switchBound};
}

void SIPHomeScreen::resetTimingForTest()
{
    timing() = Timing();
}

std::chrono::milliseconds SIPHomeScreen::_idleDelay()
{
    return timing().idleDelay;
}

std::chrono::milliseconds SIPHomeScreen::_switchBound()
{
    return timing().switchBound;
}
