#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The application's pictures: the three application icons (Qt resources under
// ":/assets/icon/") and a few line glyphs drawn at any size in any colour.
namespace AppIcons {

enum class Glyph { sparkle, person, television, mailRead, systemUpdate, openInNew };

// A glyph of `size` logical points (sharp on high-density screens).
QPixmap glyph(Glyph glyph, int size, const QColor &color);
QIcon glyphIcon(Glyph glyph, const QColor &color);

// The resource path of an application icon asset ("assets/icon/app_icon_sip.png" ->
// ":/assets/icon/app_icon_sip.png").
QString resourcePath(const QString &asset);
// An application icon asset scaled to `size` points; a null pixmap when it is missing.
QPixmap appIcon(const QString &asset, int size);
// The build's icon (AppVariant::appIconAsset()).
QPixmap currentAppIcon(int size);

} // namespace AppIcons
