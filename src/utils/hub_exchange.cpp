#include "utils/hub_exchange.h"

#include "utils/hub_http.h"
#include "utils/network_exception.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

// How much of an answer the network side reads ahead of us.
constexpr qint64 readAheadBytes = 256 * 1024;

QTimer *singleShotTimer(QObject *parent, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}

} // namespace

HubExchange::HubExchange(QNetworkReply *reply, const Bounds &bounds)
    : QObject(reply), _reply(reply), _bounds(bounds)
{
    _deadline = singleShotTimer(this, bounds.deadline);
    _stall = singleShotTimer(this, bounds.transferTimeout);
    _unanswered = singleShotTimer(this, bounds.answerWait.value_or(bounds.deadline));
    connect(_deadline, &QTimer::timeout, this, [this] { _stop(Cut::deadline); });
    connect(_stall, &QTimer::timeout, this, [this] { _stop(Cut::stalled); });
    connect(_unanswered, &QTimer::timeout, this, [this] { _stop(Cut::unanswered); });
    _deadline->start();
    _stall->start();

    // Qt tells how much of a body it took, never when a request without one went out: such a
    // change counts as out from its start (only a connection that could not be made proves
    // it unsent), and the wait for its answer bounds it from there.
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this](qint64 sent, qint64) { _onRequestProgress(sent); });
    if (_isChange() && bounds.requestBodySize == 0)
        _onRequestWritten();
    // A read without a body tells when it went out.
    connect(reply, &QNetworkReply::requestSent, this, [this] {
        if (!_isChange())
            _onRequestWritten();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &HubExchange::_onAnswerBegins);
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (!_isChange() || _answering)
            _stall->start();
        _takeArrivedBody();
    });

    // Room for a body up to the limit from the start: a body grown step by step may be copied
    // at each step, holding twice its size for a while. Pages never written cost no memory.
    if (bounds.sizeLimit <= HubHttp::defaultAnswerSizeLimit)
        _body.reserve(bounds.sizeLimit + readAheadBytes);
    // The size reaches the network side only once the request has started there, which a
    // request with a body (POST, PUT, an upload) does one turn of the event loop later: set
    // at once, it would be lost for those, and the network side would read on unthrottled
    // however little we take. So it is set again after the start, and once the request went.
    reply->setReadBufferSize(readAheadBytes);
    QMetaObject::invokeMethod(
            this, [this] { _reply->setReadBufferSize(readAheadBytes); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::requestSent, this,
            [this] { _reply->setReadBufferSize(readAheadBytes); });
}

void HubExchange::_onRequestProgress(qint64 sent)
{
    if (_requestWritten || _answering)
        return;
    if (sent < _bounds.requestBodySize) {
        _stall->start();
        return;
    }
    _onRequestWritten();
}

void HubExchange::_onRequestWritten()
{
    if (std::exchange(_requestWritten, true) || _answering || !_isChange())
        return;
    // The hub handles it now: neither its sending's bounds nor the answer's apply, only the
    // wait for the answer to begin.
    _deadline->stop();
    _stall->stop();
    _unanswered->start();
}

void HubExchange::_onAnswerBegins()
{
    if (std::exchange(_answering, true))
        return;
    // An answer means the hub read the request (it may answer before the whole body arrived).
    _requestWritten = true;
    _unanswered->stop();
    // A change's answer has the deadline from its start; a read's runs on from the request's.
    if (_isChange())
        _deadline->start(_bounds.answerDeadline.value_or(_bounds.deadline));
    _stall->start();
    // An answer announcing more than the limit is cut at once. (Nothing is reserved at the
    // length it announces: an answer is at most the limit, for which there is room from the
    // start; pictures and files come through StreamedDownload.)
    const QVariant announced = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > _bounds.sizeLimit)
        _stop(Cut::tooLarge);
}

void HubExchange::_takeArrivedBody()
{
    if (_reply->isOpen())
        _body.append(_reply->readAll());
    if (_body.size() > _bounds.sizeLimit)
        _stop(Cut::tooLarge);
}

void HubExchange::_stop(Cut why)
{
    if (_cut != Cut::none || !_reply || _reply->isFinished())
        return;
    _cut = why;
    _reply->abort();
}

bool HubExchange::brokeBeforeItWasOut() const
{
    const QNetworkReply::NetworkError error = _reply->error();
    return _cut == Cut::none && !_requestWritten
            && !_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            && !HubHttp::failsBeforeSending(error)
            && HubHttp::transportFailureKind(error) == NetworkException::Kind::socket;
}

HubResponse HubExchange::result()
{
    _deadline->stop();
    _stall->stop();
    _unanswered->stop();
    const bool neverSent = !_requestWritten;
    switch (_cut) {
    case Cut::deadline:
        throw NetworkException(NetworkException::Kind::timeout,
                               QStringLiteral("not done within its deadline"), neverSent);
    case Cut::stalled:
        throw NetworkException(
                NetworkException::Kind::timeout,
                QStringLiteral("no transfer within %1 ms").arg(_bounds.transferTimeout.count()),
                neverSent);
    case Cut::unanswered:
        throw NetworkException(NetworkException::Kind::timeout,
                               QStringLiteral("no answer within %1 ms of the request")
                                       .arg(_bounds.answerWait.value_or(_bounds.deadline).count()));
    case Cut::tooLarge:
        throw NetworkException(
                NetworkException::Kind::answerTooLarge,
                QStringLiteral("answer larger than %1 bytes").arg(_bounds.sizeLimit));
    case Cut::none:
        break;
    }
    const QNetworkReply::NetworkError error = _reply->error();
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports a 400, 413 or 422 as a content or protocol error although the hub answered:
    // any arrived status is an answer, unless the transfer was cut or a redirect refused.
    const bool cutShort = error == QNetworkReply::OperationCanceledError
            || error == QNetworkReply::TimeoutError || error == QNetworkReply::TooManyRedirectsError
            || error == QNetworkReply::InsecureRedirectError;
    if (status.isValid() && !cutShort) {
        _takeArrivedBody();
        _body.squeeze();
        return HubResponse(status.toInt(), std::move(_body), _reply->rawHeaderPairs());
    }
    // A reply without a status and without a transport kind is a protocol failure.
    throw NetworkException(
            HubHttp::transportFailureKind(error).value_or(NetworkException::Kind::httpProtocol),
            _reply->errorString(), neverSent || HubHttp::failsBeforeSending(error));
}
