#pragma once

#include <QString>

#include <stdexcept>

// A hub request that never got an HTTP answer: the connection could not be made or broke, the
// transfer timed out, the TLS handshake failed, or the HTTP exchange itself went wrong (a refused
// redirect included). Any HTTP status, 4xx and 5xx included, is an answer and not one of these.
// An answer whose body grew past the size limit was cut there (answerTooLarge): the network
// worked, so it is no offline failure. A failure before the request left this machine (the
// connection refused, the host not found, the TLS handshake failed) is marked as never sent: the
// hub cannot have acted on it. Any other failure may have come after the hub got the request.
class NetworkException : public std::runtime_error
{
public:
    enum class Kind { socket, timeout, tls, httpProtocol, answerTooLarge };

    NetworkException(Kind kind, const QString &detail, bool neverSent = false)
        : std::runtime_error((kindText(kind) + QStringLiteral(": ") + detail).toStdString()),
          _kind(kind),
          _detail(detail),
          _neverSent(neverSent)
    { }

    Kind kind() const { return _kind; }
    // The request failed before it left: the hub never received it.
    bool neverSent() const { return _neverSent; }
    // The transport's own description, e.g. "Connection refused".
    const QString &detail() const { return _detail; }

    static QString kindText(Kind kind)
    {
        switch (kind) {
        case Kind::socket:
            return QStringLiteral("Network connection failed");
        case Kind::timeout:
            return QStringLiteral("Network operation timed out");
        case Kind::tls:
            return QStringLiteral("Secure connection (TLS handshake) failed");
        case Kind::httpProtocol:
            return QStringLiteral("HTTP exchange failed");
        case Kind::answerTooLarge:
            return QStringLiteral("Answer too large");
        }
        return QStringLiteral("Network failure");
    }

private:
    Kind _kind;
    QString _detail;
    bool _neverSent = false;
};
