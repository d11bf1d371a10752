#pragma once

#include "support/fake_hub.h"

#include "app/my_app.h"
#include "utils/hub_http.h"

#include <QTest>

#include <memory>

// The application root shown offscreen at a phone's size, with the hub pointed at a local fake
// so that what the shell asks at start (the version check) never reaches the real hub.
struct AppRootFixture
{
    // False when the fake hub cannot listen or the window is not exposed.
    [[nodiscard]] bool show(QSize size = QSize(430, 780))
    {
        if (!hub.start())
            return false;
        HubHttp::setBaseUrl(hub.baseUrl());
        app = std::make_unique<MyApp>();
        app->resize(size);
        app->show();
        return QTest::qWaitForWindowExposed(app.get());
    }

    FakeHub hub;
    std::unique_ptr<MyApp> app;
};
