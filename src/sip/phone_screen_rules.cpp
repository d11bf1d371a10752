/*
 * Free functions that turn plain number and call values into screen text or yes/no answers,
 * holding no state beyond regular expressions compiled once on first use. The call card's status
 * comes from activeCallLabel, which is handed the duration formatter (formatActiveCallDuration
 * fits it), and its name from activeCallPeerName, which defers to the SIP From helpers.
 */
#include "sip/phone_screen_rules.h"

#include "sip/sip_from_value.h"

#include <QRegularExpression>

QString maskedNumber(const QString &number)
{
    // "0312345678" gives "…678", while "123" and "" come back whole.
    if (number.size() <= 3)
        return number;
    return QStringLiteral("…") + number.right(3);
}

bool isRoomDirectDial(const QString &number)
{
    // Anchored only at the start: "*812#0312345678" matches, "*8#123" does not, since the room id
    // needs a digit.
    static const QRegularExpression pattern(QStringLiteral("^\\*8[0-9]+#"));
    return pattern.match(number).hasMatch();
}

QString dialEditingBase(const QString &dialNumber, const QString &displayDestination)
{
    return displayDestination.isEmpty() ? dialNumber : displayDestination;
}

QString dialableCharacters(const QString &text)
{
    // "+81 (3) 1234-5678" becomes "+81312345678".
    static const QRegularExpression others(QStringLiteral("[^0-9*#+]"));
    QString rest = text;
    rest.remove(others);
    return rest;
}

bool isDialableKey(const QString &text)
{
    // "5" and "#" pass; "a" and "12" fail.
    return text.size() == 1 && dialableCharacters(text) == text;
}

bool isDomesticNumber(const QString &number)
{
    // The whole text must match, so "0312345678" passes and "+81312345678" fails.
    static const QRegularExpression pattern(
            QRegularExpression::anchoredPattern(QStringLiteral("0[0-9]{9,10}")));
    return pattern.match(number).hasMatch();
}

std::optional<ChatRoom> resolveDefaultFromRoom(const QList<ChatRoom> &rooms,
                                               const std::optional<ChatRoom> &current)
{
    if (rooms.isEmpty())
        return std::nullopt;
    if (current) {
        for (const ChatRoom &room : rooms) {
            // Matched by id, so the list's fresh copy is returned rather than the stale one passed
            // in.
            if (room.id() == current->id())
                return room;
        }
    }
    return rooms.first();
}

QString formatActiveCallDuration(int seconds)
{
    // 125 gives "02:05" and 3725 gives "62:05".
    return QStringLiteral("%1:%2")
            .arg(seconds / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString activeCallLabel(const std::function<QString(int)> &format, bool answering, bool onHold,
                        int seconds, CallState state)
{
    // While answering, every state but confirmed shows the connecting text, ended and failed
    // included.
    if (answering && state != CallState::confirmed)
        return QStringLiteral("接続中...");
    switch (state) {
    case CallState::calling:
        return QStringLiteral("発信中...");
    case CallState::ringing:
        return QStringLiteral("呼び出し中...");
    case CallState::ended:
        return QStringLiteral("通話終了");
    case CallState::failed:
        return QStringLiteral("接続失敗");
    case CallState::confirmed:
        return (onHold ? QStringLiteral("保留中 ") : QStringLiteral("通話中 ")) + format(seconds);
    default:
        return QString();
    }
}

QString activeCallPeerName(const QString &sipFrom, const QString &dialNumber, bool isRoomCall,
                           const QString &roomName)
{
    if (!sipFrom.isEmpty())
        return callerNameFromSipFrom(sipFrom);
    if (isRoomCall && !roomName.isEmpty())
        return roomName;
    // Called back from the history, the number is the caller's text.
    return callerTextForDisplay(dialNumber);
}
