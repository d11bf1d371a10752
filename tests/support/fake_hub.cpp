/*
 * A scriptable HTTP/1.1 server for tests that reads requests off raw sockets, records them, and
 * answers each from per-route queues, responders or defaults. It can also delay, hold, stream,
 * drop or cut connections instead of answering. Bytes flow from _accept, which registers a
 * Connection per socket, to _read, which fills that connection's buffer (limited by a read budget
 * when throttled). _process then parses one complete request at a time, _scripted picks the
 * Response (the answer filter may replace it), and _answer writes it or ends the connection.
 * _connections is the shared record of live sockets: a socket missing from it is treated as gone,
 * so each path that ends a connection removes it from the map.
 */
#include "support/fake_hub.h"

#include "support/reserved_tcp_port.h"
#include "utils/hub_response.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <limits>
#include <memory>

#include <sys/socket.h>

namespace {

// How long a hub that starts refusing lets the app's HTTP layer read of its dropped connections.
constexpr int connectionsSettleMs = 50;

// Only these codes get their standard phrase; any other status goes out with the generic word
// "Status", which clients ignore.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

// HTTP header names are case-insensitive, so Content-Length matches content-length.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QByteArray FakeHub::Request::header(const QByteArray &name) const
{
    return headerValue(headers, name);
}

QJsonObject FakeHub::Request::json() const
{
    // A body that is not a JSON object, such as an array or invalid text, gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

namespace {

// The boundary of a "multipart/form-data; boundary=..." content type, quotes removed.
QByteArray multipartBoundary(const QByteArray &contentType)
{
    // Only multipart/form-data has a boundary here; any other type gives an empty boundary, which
    // parts() reads as no parts.
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
        return QByteArray();
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (!trimmed.toLower().startsWith("boundary="))
            continue;
        QByteArray value = trimmed.mid(int(qstrlen("boundary=")));
        // A quoted value such as boundary="xyz" becomes xyz; an unquoted value is kept as written.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QByteArray();
}

// A parameter of a Content-Disposition value (name="..."), its backslash escapes undone;
// null when absent.
QByteArray dispositionParameter(const QByteArray &disposition, const QByteArray &name)
{
    // The leading "; " keeps the key for name, `; name="`, from matching inside `; filename="`. It
    // also means exactly one space must follow the semicolon.
    const QByteArray key = "; " + name + "=\"";
    const qsizetype start = disposition.indexOf(key);
    if (start < 0)
        return QByteArray();
    // Starts empty but not null, so a present but empty parameter such as filename="" stays
    // distinguishable from an absent one.
    QByteArray value("");
    for (qsizetype i = start + key.size(); i < disposition.size(); ++i) {
        const char c = disposition.at(i);
        if (c == '"')
            return value;
        // An escaped quote such as a\"b yields a"b. A backslash at the very end is kept literally.
        if (c == '\\' && i + 1 < disposition.size())
            value.append(disposition.at(++i));
        else
            value.append(c);
    }
    // An unterminated quoted value returns everything after the opening quote.
    return value;
}

FakeHub::Part parsePart(const QByteArray &raw)
{
    FakeHub::Part part;
    // A part with no blank line is treated as all headers with an empty body.
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    const QByteArray head = headerEnd < 0 ? raw : raw.left(headerEnd);
    part.body = headerEnd < 0 ? QByteArray() : raw.mid(headerEnd + 4);
    // Splitting on '\n' and trimming also drops the '\r' of each CRLF.
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype colon = trimmed.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = trimmed.left(colon).trimmed().toLower();
        const QByteArray value = trimmed.mid(colon + 1).trimmed();
        if (name == "content-type") {
            part.contentType = value;
        } else if (name == "content-disposition") {
            part.name = QString::fromUtf8(dispositionParameter(value, "name"));
            const QByteArray fileName = dispositionParameter(value, "filename");
            // A file part is marked by the presence of filename, even an empty one.
            part.isFile = !fileName.isNull();
            part.fileName = QString::fromUtf8(fileName);
        }
    }
    return part;
}

} // namespace

QList<FakeHub::Part> FakeHub::Request::parts() const
{
    const QByteArray boundary = multipartBoundary(header("Content-Type"));
    if (boundary.isEmpty())
        return {};
    const QByteArray delimiter = "--" + boundary;
    QList<Part> found;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        const qsizetype start = at + delimiter.size();
        // A delimiter followed by "--" is the closing one.
        if (body.mid(start, 2) == "--")
            break; // the closing delimiter
        // The CRLF before the next delimiter belongs to that delimiter, so it is kept out of this
        // part's body.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        // Each part starts after the delimiter's line break.
        found.append(parsePart(body.mid(start + 2, next - start - 2)));
        // Moves past the CRLF onto the next "--boundary". For the body "--b\r\nX\r\n--b--": at=0,
        // start=3, next=6, so the part is mid(5,1)="X". Then at=8, and "--" at 11 ends the loop.
        at = next + 2;
    }
    return found;
}

QList<FakeHub::Part> FakeHub::Request::parts(const QString &name) const
{
    QList<Part> named;
    // Keeps body order, and repeated names yield several parts.
    for (const Part &part : parts()) {
        if (part.name == name)
            named.append(part);
    }
    return named;
}

QStringList FakeHub::Request::partNames() const
{
    QStringList names;
    for (const Part &part : parts())
        names.append(part.name);
    return names;
}

FakeHub::Response FakeHub::Response::json(int status, const QJsonValue &body)
{
    // A scalar or null body gives an empty body that is still labelled application/json.
    QByteArray bytes;
    if (body.isObject())
        bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        bytes = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    return raw(status, bytes, "application/json");
}

FakeHub::Response FakeHub::Response::raw(int status, const QByteArray &body,
                                         const QByteArray &contentType)
{
    Response response;
    response.status = status;
    response.body = body;
    // An empty content type adds no Content-Type header at all.
    if (!contentType.isEmpty())
        response.headers.append({"Content-Type", contentType});
    return response;
}

FakeHub::Response FakeHub::Response::empty(int status)
{
    Response response;
    response.status = status;
    return response;
}

FakeHub::Response FakeHub::Response::drop()
{
    Response response;
    // Aborted without any response bytes, unlike the FIN or RST cuts chosen through cutWith.
    response.dropConnection = true;
    return response;
}

FakeHub::Response FakeHub::Response::cutWith(Cut how)
{
    Response response;
    response.cut = how;
    return response;
}

FakeHub::Response FakeHub::Response::silence()
{
    // A delay of INT_MAX ms (about 24 days) never fires within a test, so the request stays
    // unanswered and its connection stays busy.
    return Response::empty(200).withDelay(std::numeric_limits<int>::max());
}

FakeHub::Response FakeHub::Response::notProving(const QString &how)
{
    if (how == QLatin1String("FIN"))
        return cutWith(Cut::fin);
    if (how == QLatin1String("reset"))
        return cutWith(Cut::reset);
    if (how == QLatin1String("silence"))
        return silence();
    // Any other string fails the assertion in debug builds and falls through to the 500 answer
    // otherwise.
    Q_ASSERT(how == QLatin1String("500"));
    return json(500, QJsonObject());
}

QStringList FakeHub::Response::notProvingEndings()
{
    // The same four endings that notProving accepts, so a test can loop over every one.
    return {QStringLiteral("500"), QStringLiteral("FIN"), QStringLiteral("reset"),
            QStringLiteral("silence")};
}

FakeHub::Response FakeHub::Response::endlessBody()
{
    // A 64 KiB run of spaces behind "[" reads as a JSON array that never closes. _stream repeats
    // this 65537-byte chunk until the connection ends.
    Response response = raw(200, QByteArray(64 * 1024, ' '), "application/json");
    response.body.prepend("[");
    response.endless = true;
    return response;
}

FakeHub::Response FakeHub::Response::largeBody(qint64 length)
{
    Response response = endlessBody();
    // The same repeated chunk, but announced with a Content-Length and stopped after exactly that
    // many bytes.
    response.streamedLength = length;
    return response;
}

FakeHub::Response FakeHub::Response::trickledBody(int intervalMs)
{
    // _stream repeats the first body byte, "[", once per interval.
    Response response = raw(200, "[", "application/json");
    response.trickleIntervalMs = intervalMs;
    return response;
}

FakeHub::Response FakeHub::Response::withHeader(const QByteArray &name,
                                                const QByteArray &value) const
{
    // Works on a copy, so a base Response can be reused with different headers or delays.
    Response copy = *this;
    copy.headers.append({name, value});
    return copy;
}

FakeHub::Response FakeHub::Response::withDelay(int ms) const
{
    Response copy = *this;
    copy.delayMs = ms;
    return copy;
}

FakeHub::FakeHub(QObject *parent) : QObject(parent)
{
    // Registration lets Request travel through queued signal connections and QVariant.
    qRegisterMetaType<FakeHub::Request>();
}

FakeHub::~FakeHub() = default;

bool FakeHub::start(const QString &address)
{
    // A second call keeps the first address and only reports whether the server is listening.
    if (_server)
        return _server->isListening();
    _address = address;
    _server = new QTcpServer(this);
    connect(_server, &QTcpServer::newConnection, this, &FakeHub::_accept);
    // On the loopback address the port stays held while the hub lives, so that it can listen
    // again on it after a pause; another address takes any free port.
    if (QHostAddress(_address) == QHostAddress::LocalHost) {
        _reservedPort = std::make_unique<ReservedTcpPort>();
        _port = _reservedPort->port();
        return _server->listen(QHostAddress::LocalHost, _port);
    }
    // Port 0 lets the system choose a free port, read back below.
    if (!_server->listen(QHostAddress(_address), 0))
        return false;
    _port = _server->serverPort();
    return true;
}

QString FakeHub::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(_address).arg(_port);
}

void FakeHub::enqueue(const QByteArray &method, const QString &path, const Response &response)
{
    // Queued answers for a route are used first-in, first-out, one per request, ahead of
    // responders and defaults.
    _queued[{method, path}].push_back(response);
}

void FakeHub::setDefault(const QByteArray &method, const QString &path, const Response &response)
{
    // A route has either a default or a responder, never both; setting one removes the other and
    // leaves queued answers alone.
    _defaults[{method, path}] = response;
    _responders.erase({method, path});
}

void FakeHub::setResponder(const QByteArray &method, const QString &path, Responder responder)
{
    _responders[{method, path}] = std::move(responder);
    _defaults.erase({method, path});
}

void FakeHub::holdAnswers(const QByteArray &method, const QString &path)
{
    // try_emplace keeps any requests already held if the route is held twice.
    _held.try_emplace({method, path});
}

void FakeHub::releaseHeld(const QByteArray &method, const QString &path)
{
    const auto found = _held.find({method, path});
    if (found == _held.end())
        return;
    // The entry is copied and erased before answering, so requests that _answer's follow-up
    // _process picks up for this route are answered normally, not held again.
    const QList<Held> held = found->second;
    _held.erase(found);
    for (const Held &request : held) {
        // Sockets that were closed while held are no longer in _connections and get no answer.
        if (request.socket && _connections.contains(request.socket))
            _answer(request.socket, request.response, request.closeAfter);
    }
}

void FakeHub::setRefusing(bool refusing)
{
    if (!_server)
        return;
    if (refusing) {
        // Closing the server refuses new connections; the open ones are aborted below.
        _server->close();
        const QList<QTcpSocket *> open = _connections.keys();
        // Cleared before aborting, so no idle timer, read tick or held answer treats these sockets
        // as live.
        _connections.clear();
        for (QTcpSocket *socket : open) {
            socket->abort();
            socket->deleteLater();
        }
        // A hub that is down has been down a while when the app next asks: its HTTP layer has
        // read of the dropped connections by then. Asked at once, a change would meet a
        // kept-alive connection found closed at its first write, which Qt can only send again
        // (and a body sent once may not be), and read as a cut of unknown outcome.
        if (!open.isEmpty()) {
            QEventLoop settle;
            QTimer::singleShot(connectionsSettleMs, &settle, &QEventLoop::quit);
            settle.exec();
        }
    } else if (!_server->isListening()) {
        // Listens again on the same port, so the base URL stays valid after a pause.
        _server->listen(QHostAddress(_address), _port);
    }
}

void FakeHub::setIdleClose(int ms)
{
    // Applies to existing connections at once; zero or a negative value stops their idle timers.
    _idleCloseMs = ms;
    for (auto it = _connections.begin(); it != _connections.end(); ++it)
        _watchIdle(it.key());
}

void FakeHub::forgetConnections()
{
    // A forgotten connection is reset when the client next sends on it or when an answer is due on
    // it.
    for (Connection &connection : _connections)
        connection.forgotten = true;
}

void FakeHub::_reset(QTcpSocket *socket)
{
    // Removed first, so timers and queued answers that fire later find the socket gone.
    _connections.remove(socket);
    // No lingering: the kernel sends RST in place of FIN.
    const linger immediate{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                 sizeof immediate);
    socket->abort();
    socket->deleteLater();
}

void FakeHub::_watchIdle(QTcpSocket *socket)
{
    auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    if (!found->idle) {
        // Parented to the socket, so the timer is destroyed with it.
        found->idle = new QTimer(socket);
        found->idle->setSingleShot(true);
        connect(found->idle, &QTimer::timeout, this, [this, socket] {
            auto connection = _connections.find(socket);
            // The check is repeated on timeout: a busy connection, or one holding part of a
            // request, stays open.
            if (connection == _connections.end() || connection->busy
                || !connection->buffer.isEmpty())
                return;
            _connections.erase(connection);
            socket->disconnectFromHost();
        });
    }
    if (_idleCloseMs > 0 && !found->busy)
        found->idle->start(_idleCloseMs);
    else
        found->idle->stop();
}

void FakeHub::reset()
{
    // Only scripts and recorded requests are cleared; open connections, refusing state, idle
    // close, read rate and the request cut setting are kept.
    _queued.clear();
    _defaults.clear();
    _responders.clear();
    _answerFilter = nullptr;
    _held.clear();
    _requests.clear();
}

QList<FakeHub::Request> FakeHub::requestsTo(const QByteArray &method, const QString &path) const
{
    QList<Request> matching;
    for (const Request &request : _requests) {
        // Paths exclude the query string, so requests that differ only in their query all match.
        if (request.method == method && request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeHub::_accept()
{
    while (QTcpSocket *socket = _server->nextPendingConnection()) {
        Connection connection;
        // Ids count up from 1 and are copied into each Request, so tests can tell whether requests
        // shared a connection.
        connection.id = ++_connectionCount;
        _connections.insert(socket, connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _connections.remove(socket);
            socket->deleteLater();
        });
        if (_readRate > 0)
            _throttle(socket);
        _watchIdle(socket);
        // Data that arrived before the readyRead connection was made would otherwise wait for the
        // next signal.
        if (socket->bytesAvailable() > 0)
            _read(socket);
    }
}

void FakeHub::_throttle(QTcpSocket *socket)
{
    // A tenth of the rate, refilled every 100 ms, gives about _readRate bytes per second. For
    // example, 1000 gives 100 bytes per tick, and any rate under 10 gives 1 byte per tick.
    const qint64 step = qMax<qint64>(1, _readRate / 10);
    // Small buffers, here and in the kernel, so that the client's data waits on its side.
    socket->setReadBufferSize(step);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                            int(qMin<qint64>(step, 16384)));
    _connections[socket].readBudget = step;
    auto *tick = new QTimer(socket);
    connect(tick, &QTimer::timeout, this, [this, socket, step] {
        auto found = _connections.find(socket);
        if (found == _connections.end())
            return;
        found->readBudget = step;
        _read(socket);
    });
    tick->start(100);
}

void FakeHub::_read(QTcpSocket *socket)
{
    auto found = _connections.find(socket);
    if (found == _connections.end())
        return;
    // The reset happens when the client uses the connection again, so it meets a closed connection
    // on reuse.
    if (found->forgotten) {
        _reset(socket);
        Q_EMIT forgottenConnectionReset();
        return;
    }
    if (found->idle)
        found->idle->stop();
    // A negative budget means no throttling, so everything available is read.
    if (found->readBudget < 0) {
        found->buffer.append(socket->readAll());
    } else {
        // With the budget spent, nothing is read, and the data waits in the socket until the next
        // tick refills it.
        const QByteArray taken = socket->read(found->readBudget);
        found->readBudget -= taken.size();
        found->buffer.append(taken);
    }
    _process(socket);
}

void FakeHub::_process(QTcpSocket *socket)
{
    auto found = _connections.find(socket);
    // While a connection is busy, later pipelined bytes stay in its buffer until _answer clears
    // busy and calls back here.
    if (found == _connections.end() || found->busy)
        return;
    Connection &connection = *found;
    const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.connection = connection.id;
    // The request line must have exactly three words, the last starting with HTTP/1.
    bool malformed = requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.");
    qint64 contentLength = 0;
    bool closeAfter = false;
    if (!malformed) {
        request.method = requestLine.at(0);
        const QByteArray target = requestLine.at(1);
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromLatin1(question < 0 ? target : target.left(question));
        request.rawQuery = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));
        // HTTP/1.0 closes by default, but any Connection header read below overrides that choice
        // either way.
        closeAfter = requestLine.at(2) == "HTTP/1.0";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // A header line without a colon, or with an empty name, makes the whole request
            // malformed.
            if (colon <= 0) {
                malformed = true;
                break;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (sameName(name, "Content-Length")) {
                bool ok = false;
                contentLength = value.toLongLong(&ok);
                // Text such as "12abc" fails the conversion, and a negative length is also
                // rejected.
                malformed = malformed || !ok || contentLength < 0;
            } else if (sameName(name, "Transfer-Encoding")) {
                malformed = true; // only Content-Length bodies are understood
            } else if (sameName(name, "Connection")) {
                closeAfter = value.toLower().contains("close");
            }
        }
    }
    if (malformed) {
        // The rest of the buffer is discarded, and the 400 answer closes the connection.
        connection.buffer.clear();
        _answer(socket, Response::raw(400, "malformed request"), true);
        return;
    }
    // For example, with headerEnd=100 and Content-Length 20, 124 bytes must be buffered.
    if (connection.buffer.size() < headerEnd + 4 + contentLength) {
        // The rest of the body is still on its way.
        if (_cutRequestAfter > 0 && connection.buffer.size() >= _cutRequestAfter) {
            _cutRequestAfter = 0;
            _reset(socket);
            Q_EMIT requestCut();
        }
        return;
    }

    request.body = connection.buffer.mid(headerEnd + 4, contentLength);
    connection.buffer.remove(0, headerEnd + 4 + contentLength);
    connection.busy = true;
    _requests.append(request);
    // _scripted runs exactly once, so a queued answer is consumed even when the filter replaces
    // it.
    const Response response =
            _answerFilter ? _answerFilter(request, _scripted(request)) : _scripted(request);
    // Emitted after the request is recorded and before any answer goes out.
    Q_EMIT requestSeen(request);

    if (const auto held = _held.find({request.method, request.path}); held != _held.end()) {
        // The answer is fixed now but sent only by releaseHeld; until then the connection stays
        // busy.
        held->second.append(Held{socket, response, closeAfter});
        return;
    }
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, this,
                           [this, socket = QPointer<QTcpSocket>(socket), response, closeAfter] {
                               // The connection may have been cut, reset or refused while the
                               // delay ran.
                               if (socket && _connections.contains(socket))
                                   _answer(socket, response, closeAfter);
                           });
    } else {
        _answer(socket, response, closeAfter);
    }
}

void FakeHub::_answer(QTcpSocket *socket, const Response &response, bool closeAfter)
{
    // A forgotten connection gets a reset instead of its answer.
    if (response.cut == Response::Cut::reset || _connections.value(socket).forgotten) {
        _reset(socket);
        return;
    }
    if (response.cut == Response::Cut::fin) {
        _connections.remove(socket);
        socket->disconnectFromHost();
        socket->deleteLater();
        return;
    }
    if (response.dropConnection) {
        _connections.remove(socket);
        socket->abort();
        socket->deleteLater();
        return;
    }
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        bytes += name + ": " + value + "\r\n";
    // Streamed answers are never reused for keep-alive, so they always carry Connection: close.
    if (response.endless || response.trickleIntervalMs > 0) {
        // Without a length the body ends only when the connection does.
        _connections.remove(socket);
        // Only largeBody sets a length; endless and trickled bodies send none.
        if (response.streamedLength > 0)
            bytes += "Content-Length: " + QByteArray::number(response.streamedLength) + "\r\n";
        socket->write(bytes + "Connection: close\r\n\r\n");
        _stream(socket, response);
        return;
    }
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    bytes += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    bytes += "\r\n" + response.body;
    socket->write(bytes);
    // Qt's disconnectFromHost waits for pending writes, so the answer is sent before the FIN.
    if (closeAfter) {
        _connections.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    auto found = _connections.find(socket);
    if (found != _connections.end()) {
        found->busy = false;
        _watchIdle(socket);
        // Handles a request that arrived behind this one on the same connection.
        _process(socket); // a request that arrived behind this one
    }
}

void FakeHub::_stream(QTcpSocket *socket, const Response &response)
{
    // Tests learn through streamEnded when the client gives up on the stream.
    connect(socket, &QTcpSocket::disconnected, this, &FakeHub::streamEnded);
    if (response.trickleIntervalMs > 0) {
        auto *timer = new QTimer(socket);
        // The timer and the lambda's context are the socket, so writing stops when the socket is
        // deleted. Each write is counted in _streamedBytes.
        connect(timer, &QTimer::timeout, socket, [this, socket, byte = response.body.left(1)] {
            _streamedBytes += socket->write(byte);
        });
        timer->start(response.trickleIntervalMs);
        return;
    }
    // Topped up whenever most of what was written has gone out, so the hub never holds much.
    const QByteArray chunk = response.body;
    // Shared by every call of topUp; -1 means the stream never ends.
    auto left =
            std::make_shared<qint64>(response.streamedLength > 0 ? response.streamedLength : -1);
    const auto topUp = [this, socket, chunk, left] {
        // Writing stops while four chunks (about 256 KiB) are still queued, and resumes on the
        // next bytesWritten.
        if (socket->state() != QAbstractSocket::ConnectedState
            || socket->bytesToWrite() >= 4 * chunk.size() || *left == 0)
            return;
        // The last write is cut to what remains. For a length of 100000: 65537 bytes are written,
        // leaving 34463, then chunk.left(34463) is written.
        const QByteArray next = *left > 0 ? chunk.left(*left) : chunk;
        const qint64 written = socket->write(next);
        _streamedBytes += written;
        if (*left > 0) {
            *left -= written;
            // Closing right after the announced length ends the stream at exactly Content-Length
            // bytes.
            if (*left == 0)
                socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    topUp();
}

FakeHub::Response FakeHub::_scripted(const Request &request)
{
    const Route route{request.method, request.path};
    auto queued = _queued.find(route);
    // Order of precedence: a queued answer, then a responder, then a default, and otherwise a 404
    // whose text names the method and path.
    if (queued != _queued.end() && !queued->second.empty()) {
        Response response = queued->second.front();
        queued->second.pop_front();
        return response;
    }
    auto responder = _responders.find(route);
    if (responder != _responders.end())
        return responder->second(request);
    auto fallback = _defaults.find(route);
    if (fallback != _defaults.end())
        return fallback->second;
    return Response::raw(404,
                         "no scripted answer for " + request.method + ' ' + request.path.toUtf8());
}
