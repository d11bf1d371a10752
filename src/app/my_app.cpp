#include "app/my_app.h"

#include "sip/push/voip_push_service.h"
#include "utils/unawaited.h"
#include "widgets/navigator.h"

MyApp::MyApp(QWidget *parent, std::chrono::milliseconds unreadPollInterval)
    : OverlayHost(parent),
      _shell(new AppShell(nullptr, unreadPollInterval)),
      _roomCallBanner(new QWidget),
      _incomingCall(new QWidget),
      _lifecycle(parent ? parent->window() : this)
{
    setObjectName(QStringLiteral("MyApp"));
    setNavigatorKey(navigator());
    navigator()->setRoot(_shell);

    // The call overlays hold nothing until a room call or an incoming call shows them.
    _roomCallBanner->setObjectName(QStringLiteral("RoomCallBanner"));
    _incomingCall->setObjectName(QStringLiteral("IncomingCallOverlay"));
    addToLayer(_roomCallBanner, RoomCallBanner, false);
    addToLayer(_incomingCall, IncomingCall, true);
    _roomCallBanner->hide();
    _incomingCall->hide();

    connect(&_lifecycle, &AppLifecycle::resumed, this, &MyApp::resumed);
    connect(this, &MyApp::resumed, this, [] { runUnawaited(VoipPushService::onAppResumed()); });
}

MyApp::~MyApp()
{
    if (navigatorKey() == navigator())
        setNavigatorKey(nullptr);
}

void MyApp::returnToFirstPage()
{
    if (Navigator *navigator = navigatorKey())
        navigator->popUntilFirst();
}
