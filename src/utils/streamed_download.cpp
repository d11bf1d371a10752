/*
 * Runs GET requests on one download thread, started on first use, and hands each answer back to
 * the awaiting coroutine through a shared QPromise. get queues Downloads::start onto that thread,
 * where a Transfer connects its reply's signals and a single-shot deadline timer. The Transfer
 * reads what arrives into the answer's body, asks the judge at doubling sizes, and aborts the
 * reply on a deadline, an oversize body or a refusal. _finish settles the promise once, guarded by
 * _delivered, which abandon also sets when the thread goes first.
 */
#include "utils/streamed_download.h"

#include "utils/hub_http.h"
#include "utils/network_exception.h"
#include "utils/worker_task.h"

#include <QCoreApplication>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QTimer>

#include <qcorofuture.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Outcome = WorkerOutcome<StreamedDownload::Answer>;
using Promise = QPromise<Outcome>;

// How much of an answer the network side reads ahead of the download thread.
constexpr qint64 readAheadBytes = 256 * 1024;
// The judge is first asked once this much has come, then each time the body has doubled.
constexpr qint64 firstJudgedBytes = 1024;

// The result must be added before finish(), since finishing is what resumes the awaiting future;
// both callers reach this at most once per promise, through the _delivered flag.
void deliver(Promise &promise, Outcome outcome)
{
    promise.addResult(std::move(outcome));
    promise.finish();
}

// An outcome holding only the error, its value left empty, which get rethrows.
void fail(Promise &promise, std::exception_ptr error)
{
    Outcome outcome;
    outcome.error = std::move(error);
    deliver(promise, std::move(outcome));
}

// One transfer on the download thread, from its request to its answer.
class Transfer : public std::enable_shared_from_this<Transfer>
{
public:
    // Why the transfer was stopped; the first reason set is kept, and _finish chooses the outcome
    // from it.
    enum class Stop { none, deadline, tooLarge, refused };

    Transfer(std::shared_ptr<Promise> promise, StreamedDownload::Bounds bounds,
             StreamedDownload::Judge judge)
        : _promise(std::move(promise)), _bounds(bounds), _judge(std::move(judge))
    {
        // The answer's limit starts at the bound and only the judge lowers it, never raises it.
        _answer.sizeLimit = bounds.sizeLimit;
    }

    void start(QNetworkAccessManager &network, const QNetworkRequest &request)
    {
        _reply = network.get(request);
        // Qt buffers at most this much unread, so a slow reader holds back the network rather than
        // growing memory.
        _reply->setReadBufferSize(readAheadBytes);
        // Parented to the reply, the timer dies with it; its connection uses _reply as context, so
        // it fires on the download thread.
        auto *deadline = new QTimer(_reply);
        deadline->setSingleShot(true);
        // Each connection holds a shared pointer, keeping the Transfer alive until the reply and
        // its connections are deleted.
        const std::shared_ptr<Transfer> self = shared_from_this();
        QObject::connect(deadline, &QTimer::timeout, _reply,
                         [self] { self->_stopFor(Stop::deadline); });
        deadline->start(_bounds.deadline);
        QObject::connect(_reply, &QNetworkReply::metaDataChanged, _reply,
                         [self] { self->_onMetaData(); });
        QObject::connect(_reply, &QNetworkReply::readyRead, _reply, [self] { self->_take(); });
        QObject::connect(_reply, &QNetworkReply::finished, _reply, [self] { self->_finish(); });
    }

    // The download thread is going: the caller hears of it rather than waiting for ever.
    void abandon()
    {
        // Already settled by _finish: the caller heard its answer, so nothing more is sent.
        if (_delivered)
            return;
        _delivered = true;
        fail(*_promise,
             std::make_exception_ptr(NetworkException(NetworkException::Kind::socket,
                                                      QStringLiteral("the download stopped"))));
    }

    bool delivered() const { return _delivered; }

private:
    void _stopFor(Stop why)
    {
        // Nothing to stop once the answer was handed over (the deadline may strike between the
        // reply's end and its deletion) or the reply has ended.
        if (_stop != Stop::none || _delivered)
            return;
        _stop = why;
        // Aborting makes the reply emit finished, so _finish still runs and reports by the reason
        // just set.
        if (!_reply->isFinished())
            _reply->abort();
    }

    void _onMetaData()
    {
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Status stays 0 until a status line has arrived.
        _answer.status = status.isValid() ? status.toInt() : 0;
        const QVariant announced = _reply->header(QNetworkRequest::ContentLengthHeader);
        // A Content-Length above the limit stops the transfer before any body is read: with a 1
        // MiB limit, an announced 2 MiB ends it here.
        if (announced.isValid() && announced.toLongLong() > _answer.sizeLimit)
            _stopFor(Stop::tooLarge);
    }

    void _take()
    {
        // After a stop nothing more is read, and an aborted reply is no longer open.
        if (_stop != Stop::none || !_reply->isOpen())
            return;
        _answer.body.append(_reply->readAll());
        // The body may pass the limit by at most the last chunk read; it is kept as it came.
        if (_answer.body.size() > _answer.sizeLimit) {
            _stopFor(Stop::tooLarge);
            return;
        }
        // With _judgeAt at 1024, a first chunk of 1500 bytes is judged, and the next judgment
        // waits for 3000.
        if (_answer.body.size() >= _judgeAt)
            _judgeBody(false);
    }

    void _judgeBody(bool whole)
    {
        // Only a 200's body is judged, and never again once the judge said it had decided.
        if (!_judge || _decided || _answer.status != 200)
            return;
        // Doubles from the size judged, not from the previous threshold.
        _judgeAt = _answer.body.size() * 2;
        const StreamedDownload::Verdict verdict = _judge(_answer.body, whole);
        _decided = verdict.decided;
        if (!verdict.refusal.isEmpty()) {
            _answer.refusal = verdict.refusal;
            _stopFor(Stop::refused);
            return;
        }
        // A lower limit can stop at once: with a limit of 10 MB, a judged limit of 2 MB and 3 MB
        // already read, the answer is too large.
        if (verdict.sizeLimit && *verdict.sizeLimit < _answer.sizeLimit) {
            _answer.sizeLimit = *verdict.sizeLimit;
            if (_answer.body.size() > _answer.sizeLimit)
                _stopFor(Stop::tooLarge);
        }
    }

    void _finish()
    {
        // The reply (and its timer and connections) goes even when the answer was already
        // delivered.
        _reply->deleteLater();
        if (_delivered)
            return;
        _delivered = true;
        // Reads bytes still buffered since the last readyRead.
        if (_stop == Stop::none)
            _take();
        // The final judgment with `whole` comes only for a reply that ended without error and
        // without a stop.
        if (_stop == Stop::none && _reply->error() == QNetworkReply::NoError)
            _judgeBody(true);
        // A deadline gives no answer at all, only a timeout failure.
        if (_stop == Stop::deadline) {
            fail(*_promise,
                 std::make_exception_ptr(
                         NetworkException(NetworkException::Kind::timeout,
                                          QStringLiteral("not done within its deadline"))));
            return;
        }
        _answer.headers = _reply->rawHeaderPairs();
        Outcome outcome;
        // A stopped answer is a value, not a failure: a refusal shows as its refusal text with
        // tooLarge false.
        if (_stop == Stop::tooLarge || _stop == Stop::refused) {
            _answer.tooLarge = _stop == Stop::tooLarge;
            outcome.value.emplace(std::move(_answer));
            deliver(*_promise, std::move(outcome));
            return;
        }
        const QNetworkReply::NetworkError error = _reply->error();
        const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // As the hub's reader: any arrived status is an answer, unless the transfer was cut
        // (Qt's own transfer time-out cancels it) or a redirect refused.
        const bool cutShort = error == QNetworkReply::OperationCanceledError
                || error == QNetworkReply::TimeoutError
                || error == QNetworkReply::TooManyRedirectsError
                || error == QNetworkReply::InsecureRedirectError;
        // No status means no HTTP answer arrived, which falls through to a failure below.
        if (status.isValid() && !cutShort) {
            _answer.status = status.toInt();
            // Frees the spare capacity left by the appends.
            _answer.body.squeeze();
            outcome.value.emplace(std::move(_answer));
            deliver(*_promise, std::move(outcome));
            return;
        }
        // The kind is the transport's own when HubHttp names one, else an HTTP protocol failure.
        fail(*_promise,
             std::make_exception_ptr(NetworkException(HubHttp::transportFailureKind(error).value_or(
                                                              NetworkException::Kind::httpProtocol),
                                                      _reply->errorString(),
                                                      HubHttp::failsBeforeSending(error))));
    }

    std::shared_ptr<Promise> _promise;
    StreamedDownload::Bounds _bounds;
    StreamedDownload::Judge _judge;
    QNetworkReply *_reply = nullptr;
    StreamedDownload::Answer _answer;
    Stop _stop = Stop::none;
    qint64 _judgeAt = firstJudgedBytes;
    bool _decided = false;
    bool _delivered = false;
};

// What lives on the download thread: its network access manager and the transfers under way.
class Downloads : public QObject
{
public:
    // Runs on the download thread, through DownloadThread's destructor, so transfers still waiting
    // are failed before their network manager is deleted.
    ~Downloads() override
    {
        for (const std::weak_ptr<Transfer> &transfer : _transfers) {
            if (const std::shared_ptr<Transfer> held = transfer.lock())
                held->abandon();
        }
        delete _network;
    }

    void start(const QNetworkRequest &request, const std::shared_ptr<Transfer> &transfer)
    {
        if (!_network)
            _network = new QNetworkAccessManager;
        // Prunes settled or gone transfers on each start, so the list holds only those under way.
        std::erase_if(_transfers, [](const std::weak_ptr<Transfer> &held) {
            const std::shared_ptr<Transfer> alive = held.lock();
            return !alive || alive->delivered();
        });
        _transfers.push_back(transfer);
        transfer->start(*_network, request);
    }

private:
    QNetworkAccessManager *_network = nullptr;
    std::vector<std::weak_ptr<Transfer>> _transfers;
};

// The download thread, started on first use and stopped with the application object.
class DownloadThread : public QObject
{
public:
    static Downloads *downloads()
    {
        // The QPointer clears when the DownloadThread is deleted with the application object.
        static QPointer<DownloadThread> running;
        if (!running)
            running = new DownloadThread(QCoreApplication::instance());
        return running->_downloads;
    }

    ~DownloadThread() override
    {
        // Everything of the thread goes on the thread, the transfers told first.
        QMetaObject::invokeMethod(
                _downloads, [downloads = _downloads] { delete downloads; },
                Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }

private:
    explicit DownloadThread(QObject *parent) : QObject(parent)
    {
        _thread.setObjectName(QStringLiteral("downloads"));
        _downloads = new Downloads;
        // Moved before the thread starts, so every queued call to it runs there.
        _downloads->moveToThread(&_thread);
        _thread.start();
    }

    QThread _thread;
    Downloads *_downloads = nullptr;
};

} // namespace

QCoro::Task<StreamedDownload::Answer> StreamedDownload::get(QNetworkRequest request, Bounds bounds,
                                                            Judge judge)
{
    // When no bytes flow for this long Qt cancels with TimeoutError, which _finish counts as cut
    // short and reports as a failure.
    request.setTransferTimeout(int(bounds.transferTimeout.count()));
    auto promise = std::make_shared<Promise>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    auto transfer = std::make_shared<Transfer>(promise, bounds, std::move(judge));
    Downloads *downloads = DownloadThread::downloads();
    // Queued so that start runs on the download thread, where the network manager lives.
    QMetaObject::invokeMethod(
            downloads, [downloads, request, transfer] { downloads->start(request, transfer); },
            Qt::QueuedConnection);
    // Resumes once the Transfer has added its outcome and finished the promise.
    Outcome outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    Answer answer = std::move(*outcome.value);
    co_return answer;
}

QCoro::Task<HubResponse> StreamedDownload::fetch(QNetworkRequest request, Bounds bounds)
{
    const Answer answer = co_await get(std::move(request), bounds);
    // Without a judge no refusal can come, so a stop here is only a size stop.
    if (answer.tooLarge)
        throw NetworkException(NetworkException::Kind::answerTooLarge,
                               QStringLiteral("answer larger than %1 bytes").arg(bounds.sizeLimit));
    co_return answer.response();
}
