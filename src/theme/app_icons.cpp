/*
 * Loads application icon images from Qt resources, registering the resource bundle before the
 * first load. It scales pixmaps to the application's device pixel ratio.
 */
#include "theme/app_icons.h"

#include <QGuiApplication>

// The resources live in the static core library, so their registration must be referenced.
static void registerAppIconResources()
{
    // The lambda runs only once, at the first call, as a function-local static is initialised
    // once.
    static const bool registered = [] {
        Q_INIT_RESOURCE(app_icons);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace AppIcons {

QString resourcePath(const QString &asset)
{
    return QStringLiteral(":/") + asset;
}

QPixmap appIcon(const QString &asset, int size)
{
    registerAppIconResources();
    QPixmap source(resourcePath(asset));
    if (source.isNull())
        return source;
    // Without an application object the ratio is 1. A size of 32 at ratio 2 gives a 64-pixel
    // pixmap drawn as 32 points.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap scaled =
            source.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QIcon windowIcon(const QString &asset)
{
    registerAppIconResources();
    return QIcon(resourcePath(asset));
}

} // namespace AppIcons
