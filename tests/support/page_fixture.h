#pragma once

#include "support/app_message_probe.h"
#include "support/hub_account_fixture.h"

#include "theme/app_theme.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QVariant>

#include <qcorotask.h>

#include <memory>

// What a pushed page answered when it popped.
struct PageResult
{
    bool popped = false;
    QVariant value;
};

namespace PageFixtureDetail {
inline QCoro::Task<> collect(QCoro::Task<QVariant> push, std::shared_ptr<PageResult> result)
{
    result->value = co_await std::move(push);
    result->popped = true;
}
} // namespace PageFixtureDetail

// A hub account (local hub, fresh preferences and key store, own log) and a window the size
// of a phone-wide column, with the overlay host and its navigator, for driving one page.
struct PageFixture : HubAccountFixture
{
    PageFixture()
    {
        // The look the application gives itself at start, so that pictures show the real page.
        if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance()))
            applyAppTheme(*application);
        host = std::make_unique<OverlayHost>();
        host->resize(420, 800);
        host->show();
        setNavigatorKey(host->navigator());
        host->navigator()->setRoot(new QWidget);
    }

    ~PageFixture() { setNavigatorKey(nullptr); }

    Navigator *navigator() const { return host->navigator(); }

    // Pushes the page; the result fills in when it pops.
    std::shared_ptr<PageResult> push(QWidget *page)
    {
        auto result = std::make_shared<PageResult>();
        auto running = PageFixtureDetail::collect(navigator()->push(page), result);
        Q_UNUSED(running);
        return result;
    }

    // A grab of the whole window (banners and sheets included), saved as
    // "<TAMSEL_TEST_HOME>/screenshots/<name>.png", after the layouts have settled; the window
    // is made `size` first when one is given. The path, empty when it could not be saved.
    QString screenshot(const QString &name, const QSize &size = QSize()) const
    {
        if (size.isValid())
            host->resize(size);
        return screenshotOf(host.get(), name);
    }

    // The same for any widget; a popup such as a menu, a window of its own, is taken as it
    // stands (`settle` false), since handling events may close it.
    static QString screenshotOf(QWidget *subject, const QString &name, bool settle = true)
    {
        const QPointer<QWidget> widget(subject);
        for (int round = 0; settle && round < 3; ++round)
            QCoreApplication::processEvents();
        if (!widget)
            return QString();
        const QString folder = qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath())
                + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        return widget->grab().save(path) ? path : QString();
    }

    std::unique_ptr<OverlayHost> host;
};
