#pragma once

#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

// The small readers of SIP header text that the front door and its stand-ins share: tokens,
// white space and numbers as RFC 3261 writes them, a header's comma-separated values, and the
// two values the stack cannot take on trust, a Via's and a CSeq's.
namespace LinphoneHeaderValues {

constexpr qint64 below2To31 = qint64(1) << 31;
constexpr qint64 highestPort = 65535;

bool isTokenCharacter(char c);
bool isToken(QByteArrayView text);
// A space or a tab.
bool isWhitespace(char c);
QByteArrayView trimmed(QByteArrayView text);
// ASCII lower case; other bytes as they are.
char lower(char c);
// True when `text` holds `word` (lower case) at `at`, in any case.
bool holdsAt(QByteArrayView text, qsizetype at, QByteArrayView word);
// The index of the first of `stops` in `text` from `from`, or the size.
qsizetype findAny(QByteArrayView text, qsizetype from, QByteArrayView stops);
// A decimal number of at most ten digits below `limit`, or -1.
qint64 number(QByteArrayView text, qint64 limit);

// A header's value split at the commas outside quoted text.
QList<QByteArrayView> values(QByteArrayView value);
// A parameter's value in a header's value (up to the next separator), or empty.
QByteArrayView parameter(QByteArrayView value, QByteArrayView name);

// A Via value as its grammar reads: protocol "/" version "/" transport, a host (a name, an IPv4
// address or an IPv6 reference), an optional port up to 65535, then parameters of a token and
// an optional value (an rport's a port).
bool isVia(QByteArrayView value);
// A CSeq value: a number below 2^31, then a method (`method` itself, when it is given).
bool isCSeq(QByteArrayView value, QByteArrayView method);
// A CSeq's number (its first word), or -1.
qint64 cseqNumber(QByteArrayView value);

} // namespace LinphoneHeaderValues
