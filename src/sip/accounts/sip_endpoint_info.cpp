/*
 * Builds the display record of one account and renders it as the four indented lines that the
 * registration summary embeds.
 */
#include "sip/accounts/sip_endpoint_info.h"

#include "sip/accounts/sip_account.h"

#include <QStringList>

namespace {
QString orPlaceholder(const QString &value, const QString &placeholder)
{
    // An empty value shows the placeholder instead, so a blank field is visible rather than
    // leaving a bare colon.
    return value.isEmpty() ? placeholder : value;
}
} // namespace

SipEndpointInfo SipEndpointInfo::fromAccount(const SipAccount &account)
{
    return SipEndpointInfo{account.label(), account.authUsername(), account.server(),
                           account.transport()};
}

QString SipEndpointInfo::describe() const
{
    QStringList lines;
    lines << QStringLiteral("  ラベル: ") + orPlaceholder(label, QStringLiteral("(名前なし)"))
          << QStringLiteral("  SIP Username: ") + orPlaceholder(username, QStringLiteral("(空)"))
          << QStringLiteral("  SIP Server: ") + orPlaceholder(server, QStringLiteral("(空)"))
          << QStringLiteral("  プロトコル: ") + orPlaceholder(transport, QStringLiteral("(不明)"));
    // Joined by newlines with no trailing one, so a caller can add it as a single item of its own
    // line list.
    return lines.join(QLatin1Char('\n'));
}
