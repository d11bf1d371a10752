/*
 * Builds, compares and serialises the note of one account push whose outcome is unknown. of()
 * records the account id plus an identity snapshot of the account, with the send time in UTC and
 * the hub user. sameHubAccount compares two snapshots by their identity fields alone. fromJson and
 * toJson map a note to and from the stored object; the snapshot sits under "sent" and is optional,
 * so id-only notes read and write back unchanged.
 */
#include "sip/accounts/unconfirmed_push.h"

#include "utils/iso_time.h"

#include <QJsonValue>

UnconfirmedPush UnconfirmedPush::of(const SipAccount &account, const QDateTime &at,
                                    std::optional<qint64> hubUserId)
{
    Sent sent = identityOf(account);
    // Converted to UTC here, so the value held matches the UTC text that toJson writes.
    sent.at = at.toUTC();
    sent.hubUserId = hubUserId;
    return UnconfirmedPush(account.id(), sent);
}

UnconfirmedPush::Sent UnconfirmedPush::identityOf(const SipAccount &account)
{
    Sent sent;
    sent.label = account.label();
    sent.username = account.authUsername();
    sent.sipDomain = account.sipDomain();
    sent.serverHost = account.serverHost();
    // The port goes in as a number from serverPortEffective, so sameHubAccount compares ports
    // numerically.
    sent.port = account.serverPortEffective();
    // Upper-cased, so snapshots of "udp" and "UDP" hold the same text.
    sent.transport = account.transport().toUpper();
    return sent;
}

bool UnconfirmedPush::sameHubAccount(const Sent &a, const Sent &b)
{
    // The username must match exactly, while domain, host and transport ignore case; the label,
    // time and hub user are not compared, so a renamed account still matches. Example: "alice" and
    // "Alice" differ.
    return a.username == b.username && a.sipDomain.compare(b.sipDomain, Qt::CaseInsensitive) == 0
            && a.serverHost.compare(b.serverHost, Qt::CaseInsensitive) == 0 && a.port == b.port
            && a.transport.compare(b.transport, Qt::CaseInsensitive) == 0;
}

std::optional<UnconfirmedPush> UnconfirmedPush::fromJson(const QJsonObject &json)
{
    const QJsonValue id = json.value(QStringLiteral("account_id"));
    // Without a non-empty string id the entry is unreadable: none is returned and the reader skips
    // it.
    if (!id.isString() || id.toString().isEmpty())
        return std::nullopt;
    const QJsonValue sentValue = json.value(QStringLiteral("sent"));
    // No "sent" object means the id-only form, so the note is kept with no snapshot.
    if (!sentValue.isObject())
        return UnconfirmedPush(id.toString());
    const QJsonObject s = sentValue.toObject();
    Sent sent;
    sent.label = s.value(QStringLiteral("label")).toString();
    sent.username = s.value(QStringLiteral("username")).toString();
    sent.sipDomain = s.value(QStringLiteral("sip_domain")).toString();
    sent.serverHost = s.value(QStringLiteral("server_host")).toString();
    // Missing fields read as empty text or port 0 rather than rejecting the entry.
    sent.port = s.value(QStringLiteral("port")).toInt();
    sent.transport = s.value(QStringLiteral("transport")).toString();
    // An absent or unparsable time leaves a null QDateTime.
    sent.at = storableIsoTime(s.value(QStringLiteral("at")).toString()).value_or(QDateTime());
    const QJsonValue user = s.value(QStringLiteral("hub_user_id"));
    // JSON numbers are doubles: toJson writes the id as one and it is cast back here, exact only
    // below 2^53.
    if (user.isDouble())
        sent.hubUserId = qint64(user.toDouble());
    return UnconfirmedPush(id.toString(), sent);
}

QJsonObject UnconfirmedPush::toJson() const
{
    QJsonObject json{{QStringLiteral("account_id"), _accountId}};
    // Without a snapshot only the id is written, the shape fromJson reads as id-only.
    if (!_sent)
        return json;
    QJsonObject s{{QStringLiteral("label"), _sent->label},
                  {QStringLiteral("username"), _sent->username},
                  {QStringLiteral("sip_domain"), _sent->sipDomain},
                  {QStringLiteral("server_host"), _sent->serverHost},
                  {QStringLiteral("port"), _sent->port},
                  {QStringLiteral("transport"), _sent->transport},
                  {QStringLiteral("at"), isoUtcText(_sent->at)}};
    // hub_user_id is left out when unknown, so fromJson leaves hubUserId empty.
    if (_sent->hubUserId)
        s.insert(QStringLiteral("hub_user_id"), double(*_sent->hubUserId));
    json.insert(QStringLiteral("sent"), s);
    return json;
}
