#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The first of the headers with that name, compared without regard to case; null when absent.
inline QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &headers,
                              const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

// One HTTP answer of the hub, whatever its status: the status code, the raw body and the
// response headers as they came.
class HubResponse
{
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    HubResponse(int statusCode, QByteArray body, Headers headers = {})
        : _statusCode(statusCode), _body(std::move(body)), _headers(std::move(headers))
    { }

    int statusCode() const { return _statusCode; }
    const QByteArray &body() const { return _body; }
    const Headers &headers() const { return _headers; }
    // The body decoded as UTF-8.
    QString text() const { return QString::fromUtf8(_body); }

    // The first header of that name, compared without regard to case; null when absent.
    QByteArray header(const QByteArray &name) const { return headerValue(_headers, name); }
    bool hasHeader(const QByteArray &name) const { return !header(name).isNull(); }
    // The "ETag" header as sent (quotes and weak marker kept); null when absent.
    QString etag() const
    {
        const QByteArray value = header("ETag");
        return value.isNull() ? QString() : QString::fromLatin1(value);
    }

private:
    int _statusCode;
    QByteArray _body;
    Headers _headers;
};
