#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The application icons (Qt resources under ":/assets/icon/"). Line glyphs are in
// widgets/line_icon.h.
namespace AppIcons {

// The resource path of an application icon asset ("assets/icon/app_icon_sip.png" ->
// ":/assets/icon/app_icon_sip.png").
QString resourcePath(const QString &asset);
// An application icon asset scaled to `size` points; a null pixmap when it is missing.
QPixmap appIcon(const QString &asset, int size);
// An application icon asset as the icon of windows.
QIcon windowIcon(const QString &asset);

} // namespace AppIcons
