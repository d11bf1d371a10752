#include "widgets/setting_help.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_http.h"
#include "utils/open_external_url.h"
#include "widgets/line_icon.h"

#include <QUrl>

namespace {
const QColor helpGrey{0x55, 0x55, 0x55};
constexpr int margin = 2;
} // namespace

QString guideUrl(const QString &path)
{
    return HubHttp::baseUrl() + path;
}

void openGuideUrl(const QString &url)
{
    try {
        if (!openExternalUrl(QUrl(url)))
            DebugLogger::instance().log(
                QStringLiteral("openGuideUrl: openExternalUrl returned false (") + url +
                QStringLiteral(")"));
    } catch (...) {
        DebugLogger::instance().log(QStringLiteral("openGuideUrl failed (") + url +
                                        QStringLiteral(")"),
                                    errorText(std::current_exception()));
    }
}

GuideHelpButton::GuideHelpButton(const QString &url, const QString &tooltip, QWidget *parent)
    : QToolButton(parent), _url(url)
{
    setObjectName(QStringLiteral("GuideHelpButton"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIcon(lineIcon(LineIcon::helpOutline, helpGrey, 24));
    setIconSize(QSize(24, 24));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    connect(this, &QToolButton::clicked, this, [this] { openGuideUrl(_url); });
}

SettingHelpIcon::SettingHelpIcon(const QString &message, const QString &url, int size,
                                 QWidget *parent)
    : QToolButton(parent), _message(message), _url(url), _size(size)
{
    setObjectName(QStringLiteral("SettingHelpIcon"));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIcon(lineIcon(LineIcon::helpOutline, helpGrey, size));
    setIconSize(QSize(size, size));
    setFixedSize(size + 2 * margin, size + 2 * margin);
    // A circular touch area around the icon.
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; border-radius: %1px; }"
                                 "QToolButton:hover { background: rgba(0, 0, 0, 0.06); }")
                      .arg(size / 2 + margin));
    setToolTip(message);
    setAccessibleName(message);
    connect(this, &QToolButton::clicked, this, [this] { openGuideUrl(_url); });
}
