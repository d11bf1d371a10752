#include "app/my_app.h"

#include "sip/push/voip_push_service.h"
#include "utils/unawaited.h"
#include "widgets/navigator.h"

MyApp::MyApp(QWidget *parent, std::chrono::milliseconds unreadPollInterval)
    : OverlayHost(parent),
      _shell(new AppShell(nullptr, unreadPollInterval)),
      _roomCallBanner(new ::RoomCallBanner(&MyApp::returnToFirstPage)),
      _incomingCall(new IncomingCallOverlay),
      _lifecycle(parent ? parent->window() : this)
{
    setObjectName(QStringLiteral("MyApp"));
    setNavigatorKey(navigator());
    navigator()->setRoot(_shell);

    // Above every page, dialog and message banner; each shows itself while its call exists.
    addToLayer(_roomCallBanner, OverlayHost::RoomCallBanner, false);
    addToLayer(_incomingCall, IncomingCall, true);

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
