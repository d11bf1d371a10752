#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;
class ReservedTcpPort;

// A stand-in for the hub: a real HTTP/1.1 server on 127.0.0.1 (a free port), with keep-alive
// connections and Content-Length bodies. It records every request and answers what the test
// scripted for its method and path: first the queued answers in order, then the path's
// default, otherwise a 404 naming the request.
//
//   FakeHub hub;
//   QVERIFY(hub.start());
//   HubHttp::setBaseUrl(hub.baseUrl());
//   hub.enqueue("GET", "/api/user", FakeHub::Response::json(200, QJsonObject{{"name", "A"}}));
class FakeHub : public QObject
{
    Q_OBJECT

public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // One part of a multipart/form-data body.
    struct Part
    {
        QString name;
        QString fileName;       // empty for a plain field
        bool isFile = false;    // the part carried a file name
        QByteArray contentType; // null when the part has none
        QByteArray body;

        QString text() const { return QString::fromUtf8(body); }
    };

    struct Request
    {
        QByteArray method;
        QString path;       // as sent, percent-encoding kept, without the query
        QString rawQuery;   // as sent, without "?"
        Headers headers;    // as sent, names in the client's spelling
        QByteArray body;    // raw (multipart bodies included)
        int connection = 0; // which connection carried it (1, 2, ... in accept order)

        QUrlQuery query() const { return QUrlQuery(rawQuery); }
        // The first header of that name, compared without regard to case; null when absent.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const { return !header(name).isNull(); }
        // The body as a JSON object; an empty object when it is not one.
        QJsonObject json() const;
        // The parts of a multipart/form-data body in the order sent; empty for any other body.
        QList<Part> parts() const;
        // The parts named `name`, in order.
        QList<Part> parts(const QString &name) const;
        // The names of the parts in the order sent.
        QStringList partNames() const;
    };

    struct Response
    {
        int status = 200;
        Headers headers;
        QByteArray body;
        int delayMs = 0;             // answer after this long
        bool dropConnection = false; // close the connection instead of answering
        // Close the connection instead of answering, the request taken: with a FIN, or with a
        // reset (RST) as a crashed or killed server's kernel sends.
        enum class Cut { none, fin, reset };
        Cut cut = Cut::none;
        // A body without a length that never ends: `body` again and again as fast as the client
        // takes it, or, with a trickle interval, one byte per interval.
        bool endless = false;
        int trickleIntervalMs = 0;
        // With `endless`: the body announces this length and ends after it (0: no length).
        qint64 streamedLength = 0;

        static Response json(int status, const QJsonValue &body);
        static Response raw(int status, const QByteArray &body,
                            const QByteArray &contentType = "text/plain; charset=utf-8");
        static Response empty(int status);
        static Response drop();
        static Response cutWith(Cut how);
        // The request taken, and then nothing: no answer, no close (a hub that hangs, or whose
        // connection died without a word).
        static Response silence();
        // An ending that proves nothing of a change the hub took: "500" (a server error),
        // "FIN" or "reset" (the connection cut either way, the request read), or "silence"
        // (no answer ever; see ShortChangeWait).
        static Response notProving(const QString &how);
        // Every ending `notProving` knows, for a table of cases.
        static QStringList notProvingEndings();
        // 200 with a JSON content type and a body that never ends (see `endless`).
        static Response endlessBody();
        static Response trickledBody(int intervalMs);
        // 200 with a JSON content type and a body of `length` bytes, announced in its
        // Content-Length and written as fast as the client takes it (the hub never holds it).
        static Response largeBody(qint64 length);
        Response withHeader(const QByteArray &name, const QByteArray &value) const;
        Response withDelay(int ms) const;
    };

    explicit FakeHub(QObject *parent = nullptr);
    ~FakeHub() override;

    // Listens on `address` (127.0.0.1, or 127.0.0.2 for another host) on a free port; false
    // when that fails.
    bool start(const QString &address = QStringLiteral("127.0.0.1"));
    quint16 port() const { return _port; }
    // "http://<address>:<port>"
    QString baseUrl() const;

    void enqueue(const QByteArray &method, const QString &path, const Response &response);
    void setDefault(const QByteArray &method, const QString &path, const Response &response);
    // An answer made from the request, in place of the path's default (queued answers first).
    using Responder = std::function<Response(const Request &)>;
    void setResponder(const QByteArray &method, const QString &path, Responder responder);
    // Every answer passes through `filter` before it is sent, whatever made it (none: as made).
    using AnswerFilter = std::function<Response(const Request &, Response)>;
    void setAnswerFilter(AnswerFilter filter) { _answerFilter = std::move(filter); }
    // While refusing, the port is closed and every connection attempt is refused; open
    // connections are dropped. The port stays the hub's meanwhile (no other program takes it).
    void setRefusing(bool refusing);
    // Connections accepted from now on read their requests at this rate (bytes per second, in
    // steps of a tenth of a second), as a hub behind a slow line does; 0 reads as fast as they
    // come.
    void setReadRate(qint64 bytesPerSecond) { _readRate = bytesPerSecond; }
    // Requests to the route from now on wait for their answer until releaseHeld (as a hub that
    // takes its time, for as long as the test needs); each is answered then as scripted.
    void holdAnswers(const QByteArray &method, const QString &path);
    // Answers every held request of the route and stops holding it.
    void releaseHeld(const QByteArray &method, const QString &path);
    // Closes (with a FIN) every connection, open or to come, that has waited this long for a
    // request since its last answer, as a hub's keep-alive time does; 0 keeps them open.
    void setIdleClose(int ms);
    // What a proxy or a NAT in front of the hub does when it forgets its connections (a resume,
    // a network change): every connection open now is reset at the next bytes that reach it,
    // which the hub never reads; an answer still due on it is lost the same way.
    void forgetConnections();
    // The next request that has sent `bytes` without being complete yet is reset there, never
    // taken (once); requestCut() tells when.
    void cutNextRequestAfter(qint64 bytes) { _cutRequestAfter = bytes; }
    // Forgets the scripted answers, the filter and the recorded requests.
    void reset();

    const QList<Request> &requests() const { return _requests; }
    QList<Request> requestsTo(const QByteArray &method, const QString &path) const;
    void clearRequests() { _requests.clear(); }
    // Connections accepted so far.
    int connectionCount() const { return _connectionCount; }
    // Body bytes written so far for answers that never end.
    qint64 streamedBytes() const { return _streamedBytes; }

Q_SIGNALS:
    void requestSeen(const FakeHub::Request &request);
    // The client closed the connection of an answer that never ends.
    void streamEnded();
    // A request was reset before it was complete (cutNextRequestAfter).
    void requestCut();
    // A forgotten connection was reset (forgetConnections).
    void forgottenConnectionReset();

private:
    struct Connection
    {
        int id = 0;
        QByteArray buffer;
        bool busy = false;      // a request of this connection waits for its answer
        qint64 readBudget = -1; // bytes it may still read in this tenth of a second; -1: any
        bool forgotten = false; // reset at its next bytes (forgetConnections)
        QTimer *idle = nullptr; // closes it when it waits too long for a request
    };
    using Route = QPair<QByteArray, QString>;

    void _accept();
    void _read(QTcpSocket *socket);
    void _throttle(QTcpSocket *socket);
    void _process(QTcpSocket *socket);
    void _answer(QTcpSocket *socket, const Response &response, bool closeAfter);
    void _stream(QTcpSocket *socket, const Response &response);
    void _reset(QTcpSocket *socket);
    void _watchIdle(QTcpSocket *socket);
    Response _scripted(const Request &request);

    QTcpServer *_server = nullptr;
    std::unique_ptr<ReservedTcpPort> _reservedPort;
    QString _address = QStringLiteral("127.0.0.1");
    quint16 _port = 0;
    QHash<QTcpSocket *, Connection> _connections;
    std::map<Route, std::deque<Response>> _queued;
    std::map<Route, Response> _defaults;
    std::map<Route, Responder> _responders;
    AnswerFilter _answerFilter;
    struct Held
    {
        QPointer<QTcpSocket> socket;
        Response response;
        bool closeAfter = false;
    };
    std::map<Route, QList<Held>> _held;
    QList<Request> _requests;
    int _connectionCount = 0;
    qint64 _streamedBytes = 0;
    qint64 _readRate = 0;
    int _idleCloseMs = 0;
    qint64 _cutRequestAfter = 0;
};

Q_DECLARE_METATYPE(FakeHub::Request)
Q_DECLARE_METATYPE(FakeHub::Response::Cut)
