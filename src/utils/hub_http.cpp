#include "utils/hub_http.h"

#include "utils/debug_logger.h"
#include "utils/hub_host.h"
#include "utils/session_token.h"
#include "utils/trailing_slashes.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimer>

#include <qcoronetworkreply.h>

#include <exception>
#include <memory>

namespace {

// How much of an answer the network side reads ahead of us.
constexpr qint64 readAheadBytes = 256 * 1024;

struct UrlSettings
{
    QString hub;
    QString realtime;
};

UrlSettings &urlSettings()
{
    static UrlSettings settings{
            HubHttp::baseUrlFromEnvironment(qgetenv("TAMSEL_HUB_URL"), HubHost::baseUrl()),
            HubHttp::baseUrlFromEnvironment(qgetenv("TAMSEL_REALTIME_URL"),
                                            QStringLiteral("wss://") + HubHost::configured()),
    };
    return settings;
}

int effectivePort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int fallback = scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443
            : scheme == QLatin1String("http") || scheme == QLatin1String("ws")              ? 80
                                                                                            : -1;
    return url.port(fallback);
}

// Form-data names and file names go inside double quotes; quotes and line breaks are
// percent-encoded as browsers do, other characters (UTF-8 included) are sent as they are.
QByteArray quotedFormValue(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

QCoro::Task<HubResponse> failed(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return HubResponse(0, QByteArray()); // never reached
}

} // namespace

HubHttp::HubHttp() = default;
HubHttp::~HubHttp()
{
    delete _manager.data();
}

QString HubHttp::baseUrl()
{
    return urlSettings().hub;
}

QString HubHttp::realtimeBaseUrl()
{
    return urlSettings().realtime;
}

void HubHttp::setBaseUrl(const QString &url)
{
    urlSettings().hub = withoutTrailingSlashes(url);
}

void HubHttp::setRealtimeBaseUrl(const QString &url)
{
    urlSettings().realtime = withoutTrailingSlashes(url);
}

QString HubHttp::baseUrlFromEnvironment(const QByteArray &value, const QString &fallback)
{
    const QString url = withoutTrailingSlashes(QString::fromUtf8(value).trimmed());
    return url.isEmpty() ? fallback : url;
}

QUrl HubHttp::url(const QString &path, const QUrlQuery &query)
{
    QUrl result(baseUrl() + path);
    if (!query.isEmpty()) {
        // QUrlQuery leaves "+" as it is, which servers read as a blank.
        QString encoded = query.toString(QUrl::FullyEncoded);
        encoded.replace(QLatin1Char('+'), QLatin1String("%2B"));
        result.setQuery(encoded, QUrl::StrictMode);
    }
    return result;
}

bool HubHttp::isHubUrl(const QUrl &url)
{
    const QUrl base(baseUrl());
    if (!url.isValid() || !base.isValid())
        return false;
    if (url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(base.host(), Qt::CaseInsensitive) != 0
        || effectivePort(url) != effectivePort(base) || !url.userInfo().isEmpty())
        return false;
    const QString basePath = withoutTrailingSlashes(base.path());
    const QString path = url.path();
    return basePath.isEmpty() || path == basePath || path.startsWith(basePath + QLatin1Char('/'));
}

bool HubHttp::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return !url.host().isEmpty() && url.userInfo().isEmpty();
}

QNetworkRequest HubHttp::buildRequest(const QUrl &url, const HubRequestOptions &options)
{
    QNetworkRequest request(url);
    if (options.headers == HubHeaderSet::json)
        request.setRawHeader("Content-Type", "application/json");
    if (options.headers != HubHeaderSet::none)
        request.setRawHeader("Accept", "application/json");
    const QString &token = SessionToken::instance().value();
    if (options.withAuth && !token.isNull() && isHubUrl(url))
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto &[name, value] : options.extraHeaders)
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         options.redirectsToCaller ? QNetworkRequest::ManualRedirectPolicy
                                                   : QNetworkRequest::SameOriginRedirectPolicy);
    return request;
}

std::optional<NetworkException::Kind>
HubHttp::transportFailureKind(QNetworkReply::NetworkError error)
{
    using Kind = NetworkException::Kind;
    switch (error) {
    case QNetworkReply::NoError:
        return std::nullopt;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    // Our replies are never aborted by hand: a cancelled one is the transfer time-out.
    case QNetworkReply::OperationCanceledError:
        return Kind::timeout;
    case QNetworkReply::SslHandshakeFailedError:
        return Kind::tls;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return Kind::socket;
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolFailure:
        return Kind::httpProtocol;
    default:
        // Content and server errors: Qt's names for an HTTP status that did arrive.
        return std::nullopt;
    }
}

bool HubHttp::failsBeforeSending(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

void HubHttp::setTransferTimeout(std::chrono::milliseconds timeout)
{
    _transferTimeout = timeout;
}

void HubHttp::setTotalDeadline(std::chrono::milliseconds deadline)
{
    _totalDeadline = deadline;
}

void HubHttp::setAnswerSizeLimit(qint64 bytes)
{
    _answerSizeLimit = bytes;
}

QNetworkAccessManager &HubHttp::manager()
{
    if (!_manager)
        _manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *_manager;
}

void HubHttp::ReplyDeleter::operator()(QNetworkReply *reply) const
{
    if (reply)
        reply->deleteLater();
}

QNetworkRequest HubHttp::_prepare(const QUrl &url, const HubRequestOptions &options) const
{
    QNetworkRequest request = buildRequest(url, options);
    request.setTransferTimeout(int(_transferTimeout.count()));
    return request;
}

QCoro::Task<HubResponse> HubHttp::get(const QString &path, const HubRequestOptions &options,
                                      const QUrlQuery &query)
{
    return send("GET", url(path, query), QByteArray(), options);
}

QCoro::Task<HubResponse> HubHttp::post(const QString &path, const QJsonObject &body,
                                       const HubRequestOptions &options)
{
    return send("POST", url(path), QJsonDocument(body).toJson(QJsonDocument::Compact), options);
}

QCoro::Task<HubResponse> HubHttp::postWithoutBody(const QString &path,
                                                  const HubRequestOptions &options)
{
    return send("POST", url(path), QByteArray(), options);
}

QCoro::Task<HubResponse> HubHttp::put(const QString &path, const QJsonObject &body,
                                      const HubRequestOptions &options)
{
    return send("PUT", url(path), QJsonDocument(body).toJson(QJsonDocument::Compact), options);
}

QCoro::Task<HubResponse> HubHttp::deleteResource(const QString &path,
                                                 const HubRequestOptions &options,
                                                 const QUrlQuery &query)
{
    return send("DELETE", url(path, query), QByteArray(), options);
}

QCoro::Task<HubResponse> HubHttp::send(const QByteArray &method, const QUrl &url,
                                       const QByteArray &body, const HubRequestOptions &options)
{
    const QNetworkRequest request = _prepare(url, options);
    QNetworkAccessManager &network = manager();
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = network.get(request);
    else if (method == "POST")
        reply = network.post(request, body.isNull() ? QByteArray("") : body);
    else if (method == "PUT")
        reply = network.put(request, body.isNull() ? QByteArray("") : body);
    else if (method == "DELETE" && body.isNull())
        reply = network.deleteResource(request);
    else if (body.isNull())
        reply = network.sendCustomRequest(request, method);
    else
        reply = network.sendCustomRequest(request, method, body);
    const Bounds bounds = options.fileTransfer
            ? Bounds{fileTransferDeadline, fileSizeLimit, std::nullopt}
            : Bounds{_totalDeadline, _answerSizeLimit, std::nullopt};
    return _finish(ReplyPtr(reply), bounds);
}

QCoro::Task<HubResponse> HubHttp::postMultipart(const QString &path,
                                                const QList<HubMultipartPart> &parts, bool withAuth)
{
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    for (const HubMultipartPart &part : parts) {
        QHttpPart httpPart;
        QByteArray disposition = "form-data; name=" + quotedFormValue(part.name());
        if (part.isFile()) {
            disposition += "; filename=" + quotedFormValue(part.fileName());
            httpPart.setRawHeader("Content-Type", part.mediaType().toUtf8());
        }
        httpPart.setRawHeader("Content-Disposition", disposition);
        if (part.isFile() && !part.filePath().isEmpty()) {
            auto *file = new QFile(part.filePath(), multipart.get());
            if (!file->open(QIODevice::ReadOnly)) {
                DebugLogger::instance().log(
                        QStringLiteral(
                                "HubHttp.postMultipart: アップロードするファイルを開けません"),
                        file->errorString());
                return failed(std::make_exception_ptr(std::runtime_error(
                        QStringLiteral("ファイルを読み込めませんでした").toStdString())));
            }
            httpPart.setBodyDevice(file);
        } else {
            httpPart.setBody(part.bytes());
        }
        multipart->append(httpPart);
    }
    const QNetworkRequest request = _prepare(url(path), {HubHeaderSet::acceptOnly, withAuth});
    QNetworkReply *reply = manager().post(request, multipart.get());
    multipart.release()->setParent(reply);
    // An upload may take long; its answer is an ordinary one.
    return _finish(ReplyPtr(reply), Bounds{fileTransferDeadline, _answerSizeLimit, _totalDeadline});
}

QCoro::Task<HubResponse> HubHttp::_finish(ReplyPtr reply, Bounds bounds)
{
    // Why the transfer was stopped here, if it was.
    enum class Stop { none, deadline, tooLarge };
    auto stop = std::make_shared<Stop>(Stop::none);
    QNetworkReply *watched = reply.get();
    auto *deadline = new QTimer(watched);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, watched, [watched, stop] {
        *stop = Stop::deadline;
        watched->abort();
    });
    deadline->start(bounds.deadline);
    if (bounds.afterUpload) {
        // Once the body is sent, the answer has the ordinary deadline at most.
        QObject::connect(watched, &QNetworkReply::uploadProgress, deadline,
                         [deadline, limit = *bounds.afterUpload](qint64 sent, qint64 total) {
                             if (sent < total || total <= 0 || !deadline->isActive())
                                 return;
                             const auto left = std::chrono::milliseconds(deadline->remainingTime());
                             if (left > limit)
                                 deadline->start(limit);
                         });
    }
    const auto stopWhenTooLarge = [watched, stop, limit = bounds.sizeLimit](qint64 received) {
        if (received <= limit || *stop != Stop::none)
            return;
        *stop = Stop::tooLarge;
        watched->abort();
    };
    // The body is taken over as it comes, and the reply's own buffer kept small, so that the
    // network side stops reading while we do not take more.
    auto body = std::make_shared<QByteArray>();
    // Room for a body up to the limit from the start: a body grown step by step may be copied
    // at each step, holding twice its size for a while. Pages never written cost no memory.
    if (bounds.sizeLimit <= defaultAnswerSizeLimit)
        body->reserve(bounds.sizeLimit + readAheadBytes);
    // Under a larger limit, room for the length the answer announces: a large picture copied
    // to a larger buffer as it grows would hold up the window for each copy.
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched,
                     [watched, body, stopWhenTooLarge, limit = bounds.sizeLimit] {
                         const QVariant announced =
                                 watched->header(QNetworkRequest::ContentLengthHeader);
                         if (!announced.isValid())
                             return;
                         stopWhenTooLarge(announced.toLongLong());
                         if (announced.toLongLong() <= limit
                             && announced.toLongLong() + readAheadBytes > body->capacity())
                             body->reserve(announced.toLongLong() + readAheadBytes);
                     });
    // The size reaches the network side only once the request has started there, which a
    // request with a body (POST, PUT, an upload) does one turn of the event loop later: set
    // at once, it would be lost for those, and the network side would read on unthrottled
    // however little we take. So it is set again after the start, and once the request went.
    watched->setReadBufferSize(readAheadBytes);
    QMetaObject::invokeMethod(
            watched, [watched] { watched->setReadBufferSize(readAheadBytes); },
            Qt::QueuedConnection);
    QObject::connect(watched, &QNetworkReply::requestSent, watched,
                     [watched] { watched->setReadBufferSize(readAheadBytes); });
    QObject::connect(watched, &QNetworkReply::readyRead, watched,
                     [watched, body, stopWhenTooLarge] {
                         if (watched->isOpen())
                             body->append(watched->readAll());
                         stopWhenTooLarge(body->size());
                     });

    co_await reply.get();
    deadline->stop();
    if (*stop == Stop::deadline)
        throw NetworkException(
                NetworkException::Kind::timeout,
                QStringLiteral("no complete answer within %1 ms").arg(bounds.deadline.count()));
    if (*stop == Stop::tooLarge)
        throw NetworkException(NetworkException::Kind::answerTooLarge,
                               QStringLiteral("answer larger than %1 bytes").arg(bounds.sizeLimit));
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports a 400, 413 or 422 as a content or protocol error although the hub answered:
    // any arrived status is an answer, unless the transfer was cut or a redirect refused.
    const bool cutShort = error == QNetworkReply::OperationCanceledError
            || error == QNetworkReply::TimeoutError || error == QNetworkReply::TooManyRedirectsError
            || error == QNetworkReply::InsecureRedirectError;
    if (status.isValid() && !cutShort) {
        body->append(reply->readAll());
        body->squeeze();
        co_return HubResponse(status.toInt(), *body, reply->rawHeaderPairs());
    }
    // Every cut-short error has a transport kind; a reply without a status and without one is
    // a protocol failure.
    throw NetworkException(
            transportFailureKind(error).value_or(NetworkException::Kind::httpProtocol),
            reply->errorString(), failsBeforeSending(error));
}
