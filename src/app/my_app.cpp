/*
 * Builds the root of the interface: the shell becomes the root page of this host's navigator, and
 * the two call overlays are added to their layers and then hidden. It watches the application
 * state and emits resumed only when the state changes into active. Each resume starts the VoIP
 * push service's resume handling without waiting for it. returnToFirstPage goes through whichever
 * navigator is registered as the key, so it needs no instance.
 */
#include "app/my_app.h"

#include "sip/push/voip_push_service.h"
#include "utils/unawaited.h"
#include "widgets/navigator.h"

#include <QGuiApplication>

MyApp::MyApp(QWidget *parent, std::chrono::milliseconds unreadPollInterval)
    : OverlayHost(parent),
      _shell(new AppShell(nullptr, unreadPollInterval)),
      _roomCallBanner(new QWidget),
      _incomingCall(new QWidget),
      _lastState(QGuiApplication::applicationState())
{
    setObjectName(QStringLiteral("MyApp"));
    // Registered as the key so that the static returnToFirstPage can reach this navigator.
    setNavigatorKey(navigator());
    navigator()->setRoot(_shell);

    // The call overlays hold nothing until a room call or an incoming call shows them.
    _roomCallBanner->setObjectName(QStringLiteral("RoomCallBanner"));
    _incomingCall->setObjectName(QStringLiteral("IncomingCallOverlay"));
    addToLayer(_roomCallBanner, RoomCallBanner, false);
    addToLayer(_incomingCall, IncomingCall, true);
    _roomCallBanner->hide();
    _incomingCall->hide();

    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &MyApp::_onApplicationStateChanged);
    connect(this, &MyApp::resumed, this, [] { runUnawaited(VoipPushService::onAppResumed()); });
}

MyApp::~MyApp()
{
    // Clears the key only while it is still this host's navigator, so a navigator registered after
    // this one keeps its place.
    if (navigatorKey() == navigator())
        setNavigatorKey(nullptr);
}

void MyApp::returnToFirstPage()
{
    if (Navigator *navigator = navigatorKey())
        navigator->popUntilFirst();
}

void MyApp::_onApplicationStateChanged(Qt::ApplicationState state)
{
    // For example, inactive then active emits resumed, but a second active report after active
    // does not; the first previous value is the state read at construction.
    const Qt::ApplicationState previous = _lastState;
    _lastState = state;
    if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive)
        Q_EMIT resumed();
}
