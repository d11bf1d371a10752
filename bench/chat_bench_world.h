#pragma once

#include "support/fake_chat_hub.h"
#include "support/realtime_fixture.h"

#include "theme/app_theme.h"
#include "variant/app_variant.h"

#include <QApplication>

#include <cstdio>
#include <functional>

// Runs a bench of the chat flavour's screens: offscreen unless a platform is named, the output
// written line by line, the app's theme, the fake hub and the realtime test server with user 7
// logged in and the account served, and each conversation's connection to `channel` signed as
// it opens. `bench` gives the exit code.
inline int runChatBench(int argc, char **argv, const QString &channel,
                        const std::function<int(QApplication &, RealtimeFixture &)> &bench)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    applyAppTheme(app);
    RealtimeFixture world;
    if (!world.started || !world.logIn(7)) {
        std::printf("could not start the fake hub or the realtime server\n");
        return 1;
    }
    AppVariant::setCurrent(AppVariant::chat);
    FakeChatHub(world.hub).serveAccount();
    QObject::connect(&world.server, &PusherTestServer::connectionOpened, &world.server,
                     [&world, channel](int connection) { world.signNext(connection, channel); });
    return bench(app, world);
}
