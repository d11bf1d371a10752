#include "widgets/setting_help.h"

#include "theme/app_theme.h"
#include "widgets/line_icon.h"

#include <QUrl>

namespace {
constexpr int margin = 2;

// The keyboard focus shows as a navy tint in the button's own round shape (deep enough to be
// seen round the thin icon), not as the style's focus frame.
QString helpButtonStyle(int radius)
{
    return QStringLiteral("QToolButton { border: none; padding: 0; border-radius: %1px;"
                          " outline: none; }"
                          "QToolButton:hover { background: rgba(0, 0, 0, 0.06); }"
                          "QToolButton:focus { background: rgba(33, 58, 112, 64); }")
            .arg(radius);
}

// What both help buttons share: a raised help icon of the given size with `tip` as its tooltip
// and accessible name, opening the guide page on a click.
void setUpHelpButton(QToolButton *button, const QString &objectName, int iconSize,
                     const QString &tip, const QString &url)
{
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(lineIcon(LineIcon::helpOutline, appTheme().body, iconSize));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    QObject::connect(button, &QToolButton::clicked, button, [url] { openGuideUrl(url); });
}
} // namespace

GuideHelpButton::GuideHelpButton(const QString &url, const QString &tooltip, QWidget *parent)
    : QToolButton(parent), _url(url)
{
    setUpHelpButton(this, QStringLiteral("GuideHelpButton"), 24, tooltip, url);
    setStyleSheet(helpButtonStyle(14));
}

SettingHelpIcon::SettingHelpIcon(const QString &message, const QString &url, int size,
                                 QWidget *parent)
    : QToolButton(parent), _message(message), _url(url), _size(size)
{
    setUpHelpButton(this, QStringLiteral("SettingHelpIcon"), size, message, url);
    setFixedSize(size + 2 * margin, size + 2 * margin);
    // A circular touch area around the icon.
    setStyleSheet(helpButtonStyle(size / 2 + margin));
}
