#include "utils/hub_http.h"

#include "utils/debug_logger.h"
#include "utils/hub_host.h"
#include "utils/quit_holds.h"
#include "utils/sent_once_body.h"
#include "utils/session_token.h"
#include "utils/trailing_slashes.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTimer>

#include <qcoronetworkreply.h>

#include <exception>
#include <memory>
#include <utility>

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

// A multipart boundary that no part's bytes are expected to hold.
QByteArray newBoundary()
{
    QByteArray random(18, Qt::Uninitialized);
    QRandomGenerator::global()->generate(random.begin(), random.end());
    return "tamsel-"
            + random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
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
    // The connection broke after a request that changes something went out, and its body
    // refused to be sent again (SentOnceBody).
    case QNetworkReply::ContentReSendError:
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

bool HubHttp::changesState(const QByteArray &method)
{
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

QNetworkRequest HubHttp::_prepare(const QUrl &url, const HubRequestOptions &options,
                                  bool changes) const
{
    QNetworkRequest request = buildRequest(url, options);
    // A request that changes something keeps its own watch (_finish): Qt's would cut it while
    // the hub handles it.
    request.setTransferTimeout(changes ? 0 : int(_transferTimeout.count()));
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
    const bool changes = changesState(method);
    QNetworkRequest request = _prepare(url, options, changes);
    QNetworkAccessManager &network = manager();
    if (!changes) {
        QNetworkReply *reply = method == "GET" && body.isNull() ? network.get(request)
                : body.isNull() ? network.sendCustomRequest(request, method)
                                : network.sendCustomRequest(request, method, body);
        const Bounds bounds = options.fileTransfer ? Bounds{fileTransferDeadline, fileSizeLimit}
                                                   : Bounds{_totalDeadline, _answerSizeLimit};
        return _finish(ReplyPtr(reply), bounds);
    }
    auto *sent = new SentOnceBody;
    sent->appendBytes(body);
    sent->openForSending();
    request.setHeader(QNetworkRequest::ContentLengthHeader, sent->size());
    QNetworkReply *reply = method == "POST" ? network.post(request, sent)
            : method == "PUT"               ? network.put(request, sent)
                                            : network.sendCustomRequest(request, method, sent);
    sent->setParent(reply);
    Bounds bounds{_totalDeadline, _answerSizeLimit};
    bounds.change =
            Change{sent->size(), QString::fromLatin1(method) + QLatin1Char(' ') + url.path(),
                   _transferTimeout, _totalDeadline};
    return _finish(ReplyPtr(reply), bounds);
}

QCoro::Task<HubResponse> HubHttp::postMultipart(const QString &path,
                                                const QList<HubMultipartPart> &parts, bool withAuth)
{
    // Written as QHttpMultiPart writes it, into a body that is sent once.
    const QByteArray boundary = newBoundary();
    auto sent = std::make_unique<SentOnceBody>();
    for (const HubMultipartPart &part : parts) {
        QByteArray head = "--" + boundary + "\r\n";
        if (part.isFile())
            head += "Content-Type: " + part.mediaType().toUtf8() + "\r\n";
        head += "Content-Disposition: form-data; name=" + quotedFormValue(part.name());
        if (part.isFile())
            head += "; filename=" + quotedFormValue(part.fileName());
        sent->appendBytes(head + "\r\n\r\n");
        if (part.isFile() && !part.filePath().isEmpty()) {
            if (!sent->appendFile(part.filePath())) {
                DebugLogger::instance().log(
                        QStringLiteral(
                                "HubHttp.postMultipart: アップロードするファイルを開けません"),
                        sent->errorString());
                return failed(std::make_exception_ptr(std::runtime_error(
                        QStringLiteral("ファイルを読み込めませんでした").toStdString())));
            }
        } else {
            sent->appendBytes(part.bytes());
        }
        sent->appendBytes("\r\n");
    }
    sent->appendBytes("--" + boundary + "--\r\n");
    sent->openForSending();
    QNetworkRequest request = _prepare(url(path), {HubHeaderSet::acceptOnly, withAuth}, true);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=\"" + boundary + "\"");
    request.setRawHeader("MIME-Version", "1.0");
    request.setHeader(QNetworkRequest::ContentLengthHeader, sent->size());
    QNetworkReply *reply = manager().post(request, sent.get());
    Bounds bounds{fileTransferDeadline, _answerSizeLimit};
    bounds.change =
            Change{sent->size(), QStringLiteral("POST ") + path, _transferTimeout, _totalDeadline};
    sent.release()->setParent(reply);
    return _finish(ReplyPtr(reply), bounds);
}

QCoro::Task<HubResponse> HubHttp::_finish(ReplyPtr reply, Bounds bounds)
{
    // Why the transfer was stopped here, if it was.
    enum class Stop { none, deadline, stalled, tooLarge };
    auto stop = std::make_shared<Stop>(Stop::none);
    QNetworkReply *watched = reply.get();
    const auto stopFor = [watched, stop](Stop why) {
        return [watched, stop, why] {
            *stop = why;
            watched->abort();
        };
    };
    auto *deadline = new QTimer(watched);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, watched, stopFor(Stop::deadline));
    // A change in flight holds the quit (within the quit's bound), so that it is not cut for
    // nothing when it is about to end.
    QuitHolds::Hold hold;
    if (!bounds.change) {
        deadline->start(bounds.deadline);
    } else {
        hold = QuitHolds::hold(QStringLiteral("hub: ") + bounds.change->what);
        // Bounded while its body goes out (in all, and without progress), never while the hub
        // handles it, whatever it takes: cut then, it might be stored with nobody told. Once
        // its answer begins, the answer's own bounds apply.
        auto *stall = new QTimer(watched);
        stall->setSingleShot(true);
        stall->setInterval(bounds.change->transferTimeout);
        QObject::connect(stall, &QTimer::timeout, watched, stopFor(Stop::stalled));
        const qint64 bodySize = bounds.change->bodySize;
        auto bodyOut = std::make_shared<bool>(bodySize == 0);
        auto answering = std::make_shared<bool>(false);
        if (!*bodyOut) {
            deadline->start(bounds.deadline);
            stall->start();
        }
        QObject::connect(watched, &QNetworkReply::uploadProgress, stall,
                         [stall, deadline, bodyOut, answering, bodySize](qint64 sent, qint64) {
                             if (*bodyOut || *answering)
                                 return;
                             if (sent < bodySize) {
                                 stall->start();
                                 return;
                             }
                             *bodyOut = true;
                             deadline->stop();
                             stall->stop();
                         });
        QObject::connect(watched, &QNetworkReply::metaDataChanged, stall,
                         [stall, deadline, answering, limit = bounds.change->answerDeadline] {
                             if (std::exchange(*answering, true))
                                 return;
                             deadline->start(limit);
                             stall->start();
                         });
        QObject::connect(watched, &QNetworkReply::readyRead, stall, [stall, answering] {
            if (*answering)
                stall->start();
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
        throw NetworkException(NetworkException::Kind::timeout,
                               QStringLiteral("not done within its deadline"));
    if (*stop == Stop::stalled)
        throw NetworkException(NetworkException::Kind::timeout,
                               QStringLiteral("no transfer within %1 ms")
                                       .arg(bounds.change->transferTimeout.count()));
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
