#pragma once

#include "utils/hub_exchange.h"
#include "utils/hub_multipart_part.h"
#include "utils/hub_response.h"
#include "utils/network_exception.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class SentOnceBody;

// The two header sets of hub requests: "Content-Type" and "Accept" as "application/json", or
// "Accept" alone; and none at all, for a plain request to another host (a picture there).
enum class HubHeaderSet { json, acceptOnly, none };

// What a caller chooses for each request. `withAuth` adds "Authorization: Bearer <token>" while
// a session token is held (SessionToken); the calls made before a login pass false.
struct HubRequestOptions
{
    HubRequestOptions(HubHeaderSet headers, bool withAuth, HubResponse::Headers extraHeaders = {})
        : headers(headers), withAuth(withAuth), extraHeaders(std::move(extraHeaders))
    { }

    HubHeaderSet headers;
    bool withAuth;
    HubResponse::Headers extraHeaders; // e.g. "If-None-Match"
    // A redirect is answered as it came (its status and "Location"), for the caller to follow
    // with a request of its own; otherwise redirects within the same origin are followed.
    bool redirectsToCaller = false;
};

// The HTTP side of a hub client. Each service holds one instance (one network access manager
// per service for its reads, created on first use); the instance must outlive the requests it
// sends.
//
// Every request answers a HubResponse for any HTTP status. When no HTTP answer arrives the task
// fails with a NetworkException. Every request ends within its bounds (HubExchange): a read
// times out after 30 s without any transfer and when its whole answer has not arrived by the
// total deadline (NetworkException::Kind::timeout), and fails when its body passes the size
// limit (Kind::answerTooLarge; the transfer stops there, so a hub that never ends its answer
// cannot fill the memory). File downloads have the file deadline and a larger limit.
//
// A request that changes something (any method but GET, HEAD and OPTIONS, uploads included):
// - goes on a connection opened for it (a network access manager of its own), never on a
//   kept-alive one that the hub, a proxy or a NAT on the way may have given up meanwhile, and
//   never waits for a connection behind other requests;
// - is sent once: its body is a SentOnceBody, so a connection that breaks after it went out
//   fails it (Kind::socket) instead of Qt sending it again. Only when the connection broke
//   before the whole request was out (the hub cannot hold it) is it sent once more, on a new
//   connection; a failure that leaves it unsent is marked neverSent;
// - is bounded while its request goes out (30 s without transfer, the total deadline, the file
//   deadline for an upload), then by `changeAnswerWait` (60 s) from the moment its request is
//   out to the first byte of its answer, then by the answer's own bounds. A change cut by the
//   wait has an unknown outcome: the caller finds out what the hub holds.
// - holds the quit (QuitHolds) while it runs.
class HubHttp
{
public:
    static constexpr std::chrono::milliseconds defaultTransferTimeout{30'000};
    static constexpr std::chrono::milliseconds defaultTotalDeadline{120'000};
    static constexpr std::chrono::milliseconds fileTransferDeadline{30 * 60'000};
    // How long a change's answer may take to begin once its request is out: far longer than
    // a hub takes to store anything, and shorter than the time a connection that died silently
    // (a sleep, a network change) takes to fail by itself (many minutes).
    static constexpr std::chrono::milliseconds defaultChangeAnswerWait{60'000};
    // TAMSEL_HUB_CHANGE_WAIT_MS (tests only) when set to a positive number of milliseconds,
    // otherwise defaultChangeAnswerWait; read once.
    static std::chrono::milliseconds changeAnswerWaitFromEnvironment();
    // Well above the largest JSON answer of the hub (a long message history page, a large
    // organisation's directory: a few MiB), and low enough that an answer cut here costs the
    // memory of a few times its size at most, also while the allocator copies a growing body.
    static constexpr qint64 defaultAnswerSizeLimit = 16 * 1024 * 1024;
    static constexpr qint64 fileSizeLimit = qint64(1024) * 1024 * 1024;

    HubHttp();
    ~HubHttp();
    HubHttp(const HubHttp &) = delete;
    HubHttp &operator=(const HubHttp &) = delete;

    // The hub base URL without a trailing slash: TAMSEL_HUB_URL when it was set at the first
    // call, otherwise HubHost::baseUrl().
    static QString baseUrl();
    // The realtime server's base URL: TAMSEL_REALTIME_URL when it was set at the first call,
    // otherwise "wss://" followed by the hub host.
    static QString realtimeBaseUrl();
    // Replaces the base URL for the rest of the process (tests point it at a local hub).
    static void setBaseUrl(const QString &url);
    static void setRealtimeBaseUrl(const QString &url);
    // An environment value as a base URL: trimmed, trailing slashes dropped; `fallback` when
    // the value is empty.
    static QString baseUrlFromEnvironment(const QByteArray &value, const QString &fallback);

    // The base URL followed by `path` (which starts with "/"), with the query when not empty;
    // query values are percent-encoded, "+" included.
    static QUrl url(const QString &path, const QUrlQuery &query = QUrlQuery());
    // Same scheme, host and port as the base URL, under its path.
    static bool isHubUrl(const QUrl &url);
    // An absolute http or https URL on any host without user info of its own: what a picture
    // named by the hub may be loaded from (never a file:, data: or qrc: URL).
    static bool isWebUrl(const QUrl &url);
    // A request with the chosen header set. The bearer token is added only for hub URLs, and
    // redirects are followed only within the same origin (or not at all, when the caller takes
    // them), so the token never leaves the hub.
    static QNetworkRequest buildRequest(const QUrl &url, const HubRequestOptions &options);

    // The kind of a failure that left no HTTP answer; nothing for the errors Qt derives from
    // an HTTP status (those requests answer a HubResponse).
    static std::optional<NetworkException::Kind>
    transportFailureKind(QNetworkReply::NetworkError error);
    // Whether a request of this method may change something on the hub.
    static bool changesState(const QByteArray &method);
    // Whether a transport failure comes before anything of the request was sent: no connection
    // was made (refused, host or proxy not found, proxy refused) or the TLS handshake failed.
    // A connection that broke, a time-out and a protocol failure may come after the request.
    static bool failsBeforeSending(QNetworkReply::NetworkError error);

    void setTransferTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds transferTimeout() const { return _transferTimeout; }
    // The bounds of requests that carry no file.
    void setTotalDeadline(std::chrono::milliseconds deadline);
    std::chrono::milliseconds totalDeadline() const { return _totalDeadline; }
    qint64 answerSizeLimit() const { return _answerSizeLimit; }
    // This client's wait; without one, every client's (changeAnswerWaitOfEveryClient).
    void setChangeAnswerWait(std::chrono::milliseconds wait);
    std::chrono::milliseconds changeAnswerWait() const
    {
        return _changeAnswerWait.value_or(changeAnswerWaitOfEveryClient());
    }
    // The wait of every client that has none of its own: changeAnswerWaitFromEnvironment, or
    // what a test set for the whole process (none goes back to it).
    static std::chrono::milliseconds changeAnswerWaitOfEveryClient();
    static void
    setChangeAnswerWaitOfEveryClientForTest(std::optional<std::chrono::milliseconds> wait);
    // The manager of the reads.
    QNetworkAccessManager &manager();

    QCoro::Task<HubResponse> get(const QString &path, const HubRequestOptions &options,
                                 const QUrlQuery &query = QUrlQuery());
    QCoro::Task<HubResponse> post(const QString &path, const QJsonObject &body,
                                  const HubRequestOptions &options);
    QCoro::Task<HubResponse> postWithoutBody(const QString &path, const HubRequestOptions &options);
    QCoro::Task<HubResponse> put(const QString &path, const QJsonObject &body,
                                 const HubRequestOptions &options);
    QCoro::Task<HubResponse> deleteResource(const QString &path, const HubRequestOptions &options,
                                            const QUrlQuery &query = QUrlQuery());
    // A multipart/form-data POST with the accept-only header set; a file part given by its path
    // is read from disk as it goes out. A file part whose path
    // cannot be opened fails the task before anything is sent, with the user text
    // "ファイルを読み込めませんでした" (the reason goes to the log).
    QCoro::Task<HubResponse> postMultipart(const QString &path,
                                           const QList<HubMultipartPart> &parts, bool withAuth);
    // Any method on a full URL (hub URLs only get the token); a null body sends none.
    QCoro::Task<HubResponse> send(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                  const HubRequestOptions &options);

private:
    struct ReplyDeleter
    {
        void operator()(QNetworkReply *reply) const;
    };
    using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;
    struct ManagerDeleter
    {
        void operator()(QNetworkAccessManager *manager) const;
    };
    // Makes a new body of a change for each time it is sent (it is read once).
    using BodySource = std::function<std::unique_ptr<SentOnceBody>()>;

    QNetworkRequest _prepare(const QUrl &url, const HubRequestOptions &options) const;
    HubExchange::Bounds _readBounds() const;
    QCoro::Task<HubResponse> _read(QByteArray method, QNetworkRequest request, QByteArray body,
                                   HubExchange::Bounds bounds);
    QCoro::Task<HubResponse> _change(QByteArray method, QNetworkRequest request,
                                     BodySource bodySource, HubExchange::Bounds bounds,
                                     QString what);
    static QCoro::Task<HubResponse> _finish(ReplyPtr reply, HubExchange::Bounds bounds);

    // Owned by the application object as well, so that a service's instance that lives to the
    // end of the process does not outlive it.
    QPointer<QNetworkAccessManager> _manager;
    std::chrono::milliseconds _transferTimeout = defaultTransferTimeout;
    std::chrono::milliseconds _totalDeadline = defaultTotalDeadline;
    qint64 _answerSizeLimit = defaultAnswerSizeLimit;
    std::optional<std::chrono::milliseconds> _changeAnswerWait;
};
