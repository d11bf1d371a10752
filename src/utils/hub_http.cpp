/*
 * Sends requests to the hub over Qt networking and answers each with a HubResponse. Reads (GET,
 * HEAD, OPTIONS) use one shared manager and are bounded as a whole by a HubExchange. Changes go
 * through _change: a manager of their own, a body rebuilt from a BodySource for each attempt, the
 * quit held, and one resend when the connection broke before the request was out. The hub and
 * realtime base URLs are set once from environment variables or the build's host. buildRequest
 * adds JSON headers, the session token for hub URLs only, and the redirect policy.
 */
#include "utils/hub_http.h"

#include "utils/debug_logger.h"
#include "utils/hub_host.h"
#include "utils/hub_multipart_body.h"
#include "utils/quit_holds.h"
#include "utils/sent_once_body.h"
#include "utils/session_token.h"
#include "utils/trailing_slashes.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimer>

#include <qcoronetworkreply.h>

#include <exception>
#include <memory>
#include <utility>

namespace {

// The process-wide base URLs; setBaseUrl and setRealtimeBaseUrl replace them later.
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

// Turns an exception raised before any request into a failed task, so postMultipart's caller meets
// it at the co_await and not at the call.
QCoro::Task<HubResponse> failed(std::exception_ptr error)
{
    std::rethrow_exception(error);
    co_return HubResponse(0, QByteArray()); // never reached
}

} // namespace

HubHttp::HubHttp() = default;
HubHttp::~HubHttp()
{
    // The manager is parented to the application instance and is deleted here when the client goes
    // first; once the application has deleted it, data() is null.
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
    // Trailing slashes are stripped, so url() with a path that begins with "/" never yields "//".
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
        // Example: a value "1+2" is sent as "1%2B2", so the server reads a plus and not a blank.
        // StrictMode keeps the encoded text as it is given.
        encoded.replace(QLatin1Char('+'), QLatin1String("%2B"));
        result.setQuery(encoded, QUrl::StrictMode);
    }
    return result;
}

bool HubHttp::isHubUrl(const QUrl &url)
{
    // Decides whether the session token may be sent. The URL must have the base's scheme, host and
    // effective port, no user info, and a path inside the base path.
    const QUrl base(baseUrl());
    if (!url.isValid() || !base.isValid())
        return false;
    if (url.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0
        || url.host().compare(base.host(), Qt::CaseInsensitive) != 0
        || effectivePort(url) != effectivePort(base) || !url.userInfo().isEmpty())
        return false;
    const QString basePath = withoutTrailingSlashes(base.path());
    const QString path = url.path();
    // Example: with base path "/api", the paths "/api" and "/api/x" match and "/apix" does not. An
    // empty base path matches any path.
    return basePath.isEmpty() || path == basePath || path.startsWith(basePath + QLatin1Char('/'));
}

bool HubHttp::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // Accepts only valid http or https URLs that have a host and no user-info part.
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
    // The token is added only when auth is asked for, a token exists and the URL belongs to the
    // hub. A null token adds no header.
    if (options.withAuth && !token.isNull() && isHubUrl(url))
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // Extra headers are set last, so they replace any header of the same name set above.
    for (const auto &[name, value] : options.extraHeaders)
        request.setRawHeader(name, value);
    // With manual redirects the caller sees the 3xx answer itself. Otherwise Qt follows only
    // redirects to the same origin.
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

// Errors where the connection, TLS session or proxy was never established, so no byte of the
// request reached the hub. HubExchange counts such a failure as never sent.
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

void HubHttp::setChangeAnswerWait(std::chrono::milliseconds wait)
{
    _changeAnswerWait = wait;
}

namespace {

// A test override for every client's change wait. When unset, changeAnswerWaitOfEveryClient falls
// back to the environment.
std::optional<std::chrono::milliseconds> &everyClientsWaitForTest()
{
    static std::optional<std::chrono::milliseconds> wait;
    return wait;
}

} // namespace

std::chrono::milliseconds HubHttp::changeAnswerWaitOfEveryClient()
{
    return everyClientsWaitForTest().value_or(changeAnswerWaitFromEnvironment());
}

void HubHttp::setChangeAnswerWaitOfEveryClientForTest(std::optional<std::chrono::milliseconds> wait)
{
    everyClientsWaitForTest() = wait;
}

std::chrono::milliseconds HubHttp::changeAnswerWaitFromEnvironment()
{
    // Read once per process. A value that is not a number, zero or negative gives
    // defaultChangeAnswerWait: "0" gives the default, "1500" gives 1.5 s.
    static const std::chrono::milliseconds wait = [] {
        bool ok = false;
        const qint64 value = qEnvironmentVariable("TAMSEL_HUB_CHANGE_WAIT_MS").toLongLong(&ok);
        return ok && value > 0 ? std::chrono::milliseconds(value) : defaultChangeAnswerWait;
    }();
    return wait;
}

QNetworkAccessManager &HubHttp::manager()
{
    // Created lazily and parented to the application instance, for the reads that share it.
    if (!_manager)
        _manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *_manager;
}

void HubHttp::ReplyDeleter::operator()(QNetworkReply *reply) const
{
    // deleteLater defers deletion to the event loop, so a reply can be let go from inside one of
    // its own signals.
    if (reply)
        reply->deleteLater();
}

void HubHttp::ManagerDeleter::operator()(QNetworkAccessManager *manager) const
{
    if (manager)
        manager->deleteLater();
}

bool HubHttp::changesState(const QByteArray &method)
{
    // Every method except GET, HEAD and OPTIONS counts as a change, unknown ones included. Changes
    // get the answer-wait bounds and a body that may be sent only once.
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

QNetworkRequest HubHttp::_prepare(const QUrl &url, const HubRequestOptions &options) const
{
    QNetworkRequest request = buildRequest(url, options);
    // Every bound is the exchange's own (HubExchange): Qt's would cut a change while the hub
    // handles it.
    request.setTransferTimeout(0);
    return request;
}

// (A file is not read here: StreamedDownload takes it on the download thread, within the file
// bounds.)
HubExchange::Bounds HubHttp::_readBounds() const
{
    // Without answerWait, HubExchange treats this as a read, bounded as a whole by deadline and
    // transferTimeout.
    return HubExchange::Bounds{_transferTimeout, _totalDeadline, _answerSizeLimit};
}

QCoro::Task<HubResponse> HubHttp::get(const QString &path, const HubRequestOptions &options,
                                      const QUrlQuery &query)
{
    // A null QByteArray, not an empty one: _read tells a request without a body by isNull.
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
    // The empty body still goes through _change as a SentOnceBody of size 0, so the exchange
    // counts the request as out from its start.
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
    QNetworkRequest request = _prepare(url, options);
    if (!changesState(method))
        return _read(method, request, body, _readBounds());
    // Setting answerWait marks these bounds as a change for HubExchange.
    HubExchange::Bounds bounds{_transferTimeout, _totalDeadline, _answerSizeLimit,
                               changeAnswerWait(), body.size()};
    // Each call builds a fresh body from the captured bytes, so a resend sends the same content
    // from its start.
    BodySource bodySource = [body] {
        auto sent = std::make_unique<SentOnceBody>();
        sent->appendBytes(body);
        sent->openForSending();
        return sent;
    };
    return _change(method, request, std::move(bodySource), bounds,
                   QString::fromLatin1(method) + QLatin1Char(' ') + url.path());
}

QCoro::Task<HubResponse> HubHttp::postMultipart(const QString &path,
                                                const QList<HubMultipartPart> &parts, bool withAuth)
{
    // Shared with the body source, which outlives this call inside the _change coroutine.
    auto multipart = std::make_shared<HubMultipartBody>(parts);
    // Opened at once, so that a file that cannot be read fails before anything is sent.
    std::unique_ptr<SentOnceBody> first;
    try {
        first = multipart->open();
    } catch (...) {
        return failed(std::current_exception());
    }
    QNetworkRequest request = _prepare(url(path), {HubHeaderSet::acceptOnly, withAuth});
    request.setRawHeader("Content-Type", multipart->contentType());
    request.setRawHeader("MIME-Version", "1.0");
    // While sending, an upload gets fileTransferDeadline instead of the usual total deadline.
    HubExchange::Bounds bounds{_transferTimeout, fileTransferDeadline, _answerSizeLimit,
                               changeAnswerWait(), first->size()};
    // The answer of an upload has the bounds of any answer, from its start.
    bounds.answerDeadline = _totalDeadline;
    // Example: the first attempt takes the body opened above and leaves *opened empty; a resend
    // then calls multipart->open() again.
    auto opened = std::make_shared<std::unique_ptr<SentOnceBody>>(std::move(first));
    BodySource bodySource = [multipart, opened] {
        return *opened ? std::move(*opened) : multipart->open();
    };
    return _change("POST", request, std::move(bodySource), bounds, QStringLiteral("POST ") + path);
}

QCoro::Task<HubResponse> HubHttp::_read(QByteArray method, QNetworkRequest request, QByteArray body,
                                        HubExchange::Bounds bounds)
{
    QNetworkAccessManager &network = manager();
    // get is used only for a GET with a null body. Any other read is a custom request, with the
    // body when there is one.
    QNetworkReply *reply = method == "GET" && body.isNull() ? network.get(request)
            : body.isNull() ? network.sendCustomRequest(request, method)
                            : network.sendCustomRequest(request, method, body);
    co_return co_await _finish(ReplyPtr(reply), bounds);
}

QCoro::Task<HubResponse> HubHttp::_change(QByteArray method, QNetworkRequest request,
                                          BodySource bodySource, HubExchange::Bounds bounds,
                                          QString what)
{
    // A change in flight holds the quit (within the quit's bound), so that it is not cut for
    // nothing when it is about to end.
    const QuitHolds::Hold hold = QuitHolds::hold(QStringLiteral("hub: ") + what);
    // The condition below returns on the second attempt whatever happened, so there are at most
    // two attempts.
    for (int attempt = 1;; ++attempt) {
        std::unique_ptr<SentOnceBody> body = bodySource();
        // Bounds and Content-Length follow this attempt's body, which is built anew for each try.
        bounds.requestBodySize = body->size();
        request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        // A manager of its own, whose only connection is opened for this change.
        const std::unique_ptr<QNetworkAccessManager, ManagerDeleter> connection(
                new QNetworkAccessManager(QCoreApplication::instance()));
        QNetworkReply *reply = method == "POST" ? connection->post(request, body.get())
                : method == "PUT"               ? connection->put(request, body.get())
                                  : connection->sendCustomRequest(request, method, body.get());
        // The reply becomes the body's parent, so the body lives while Qt reads from it and is
        // deleted with the reply.
        body.release()->setParent(reply);
        const ReplyPtr owned(reply);
        // The exchange is the reply's child, so it goes with the reply when this attempt's
        // ReplyPtr lets go of it.
        auto *exchange = new HubExchange(reply, bounds);
        co_await reply;
        // Only a connection that broke before the whole request was out proves that the hub
        // does not hold it; a time-out says the way is slow, not that another try would do
        // better, and a connection that could not be made would not be made now either.
        if (attempt > 1 || !exchange->brokeBeforeItWasOut())
            co_return exchange->result();
        DebugLogger::instance().log(QStringLiteral("HubHttp: ") + what
                                    + QStringLiteral(" は送り終える前に接続が切れました。"
                                                     "新しい接続で送り直します: ")
                                    + reply->errorString());
    }
}

QCoro::Task<HubResponse> HubHttp::_finish(ReplyPtr reply, HubExchange::Bounds bounds)
{
    // The exchange is the reply's child and goes with it, so it lives until result() has been
    // read.
    auto *exchange = new HubExchange(reply.get(), bounds);
    co_await reply.get();
    co_return exchange->result();
}
