#pragma once

#include <QString>
#include <QToolButton>

// Pages of the hub's web guide, each a path under the hub base URL.
namespace GuidePath {
inline constexpr const char *usage = "/guide/usage";          // phone flavour
inline constexpr const char *chatUsage = "/guide/chat-usage"; // chat flavour
inline constexpr const char *chatRooms = "/guide/chat-usage#rooms";
inline constexpr const char *microphone = "/guide/microphone";
inline constexpr const char *sipSyncPersonal = "/guide/sip-sync#personal";
inline constexpr const char *chatAiAgent = "/guide/chat-ai-agent";
} // namespace GuidePath

// The hub base URL followed by a guide path.
QString guideUrl(const QString &path);

// Opens a page of the web guide in the default browser. Never throws: a refused launch is
// logged as "openGuideUrl: openExternalUrl returned false (<url>)", a failing one as
// "openGuideUrl failed (<url>)" with the error. Answers whether a browser took the page, for a
// caller that tells the user.
bool openGuideUrl(const QString &url);

// The help icon button of app bars that opens a guide page.
class GuideHelpButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr const char *defaultTooltip = "使い方ガイドを開く";

    explicit GuideHelpButton(const QString &url,
                             const QString &tooltip = QString::fromUtf8(defaultTooltip),
                             QWidget *parent = nullptr);

    const QString &url() const { return _url; }

private:
    QString _url;
};

// A small help icon after a setting's label: hovering shows the message, a click opens the
// guide page. 16 points in checklists, 18 beside settings.
class SettingHelpIcon : public QToolButton
{
    Q_OBJECT

public:
    SettingHelpIcon(const QString &message, const QString &url, int size = 18,
                    QWidget *parent = nullptr);

    const QString &message() const { return _message; }
    const QString &url() const { return _url; }
    int size() const { return _size; }

private:
    QString _message;
    QString _url;
    int _size;
};
