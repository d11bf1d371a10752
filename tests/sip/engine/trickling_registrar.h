#pragma once

#include "support/test_certificates.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

// The value of a message's first header of this name (compact forms not read).
inline QByteArray registrarHeader(const QByteArray &head, const QByteArray &name)
{
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// A registrar's 200 to a request: a REGISTER's with its contact for an hour, whose address and
// port it keeps in `contact`.
inline QByteArray registrarAnswer(const QByteArray &request, QByteArray *contact)
{
    QByteArray answer = "SIP/2.0 200 OK\r\n";
    for (const QByteArray &line : request.split('\n')) {
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        if (name == "via" || name == "from" || name == "call-id" || name == "cseq")
            answer += line.trimmed() + "\r\n";
        else if (name == "to")
            answer += line.trimmed() + (line.contains("tag=") ? "" : ";tag=registrar") + "\r\n";
    }
    if (request.startsWith("REGISTER ")) {
        const QByteArray registered = registrarHeader(request, "Contact");
        *contact = registered.mid(registered.indexOf('@') + 1);
        *contact = contact->left(contact->indexOf('>')).split(';').first();
        if (!registered.isEmpty())
            answer += "Contact: " + registered + ";expires=3600\r\n";
    }
    return answer + "Content-Length: 0\r\n\r\n";
}

// A registrar of the test's own over UDP on 127.0.0.1, which answers every request 200 (see
// registrarAnswer()), its lines ended by a bare LF when asked.
class DatagramRegistrar : public QObject
{
public:
    explicit DatagramRegistrar(bool bareLf) : _bareLf(bareLf)
    {
        _socket.bind(QHostAddress::LocalHost, 0);
        connect(&_socket, &QUdpSocket::readyRead, this, [this] {
            while (_socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = _socket.receiveDatagram();
                const QByteArray request = datagram.data();
                if (request.startsWith("SIP/2.0 ") || request.startsWith("ACK "))
                    continue;
                QByteArray answer = registrarAnswer(request, &_contact);
                _socket.writeDatagram(_bareLf ? answer.replace("\r\n", "\n") : answer,
                                      datagram.senderAddress(), quint16(datagram.senderPort()));
            }
        });
    }
    quint16 port() const { return _socket.localPort(); }
    // The engine's contact as it registered it (its address and port).
    const QByteArray &contact() const { return _contact; }

private:
    bool _bareLf;
    QUdpSocket _socket;
    QByteArray _contact;
};

// A registrar of the test's own over TCP or TLS, for one engine's connection: it answers every
// request 200 (a REGISTER with its contact and an hour), and writes whatever it sends through
// one queue, at most `piece` bytes at a time with `gapMs` between (one TLS record each), so
// that the engine reads a message in as small reads as the test likes.
class TricklingRegistrar : public QObject
{
public:
    explicit TricklingRegistrar(bool tls) : _tls(tls)
    {
        if (tls) {
            const QString problem = TestCertificates::makeCa(_folder.path(), "ca");
            if (!problem.isEmpty()
                || !TestCertificates::issue(_folder.path(), "server", "IP:127.0.0.1", "ca")
                            .isEmpty())
                qFatal("no test certificate: %s", qPrintable(problem));
            auto *server = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificateChain(
                    QSslCertificate::fromPath(_folder.filePath("server.pem")));
            QFile key(_folder.filePath("server-key.pem"));
            key.open(QIODevice::ReadOnly);
            configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            _server = server;
        } else {
            _server = new QTcpServer(this);
        }
        _server->listen(QHostAddress::LocalHost);
        connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            _peer = _server->nextPendingConnection();
            connect(_peer, &QTcpSocket::readyRead, this, [this] { _read(); });
        });
        _pace.setSingleShot(true);
        connect(&_pace, &QTimer::timeout, this, [this] { _writeNext(); });
    }

    quint16 port() const { return _server->serverPort(); }
    void setPace(qsizetype piece, int gapMs)
    {
        _piece = piece;
        _gapMs = gapMs;
    }
    bool idle() const { return _queue.isEmpty(); }
    // The status of each answer the engine sent, and its Call-ID ("200 slow").
    const QByteArrayList &answers() const { return _answers; }
    // Every message the engine sent, whole, in order.
    const QByteArrayList &messages() const { return _messages; }
    // The engine's contact as it registered it (its address and port).
    const QByteArray &contact() const { return _contact; }
    QByteArray transport() const { return _tls ? "TLS" : "TCP"; }
    // Its answers end their lines with a bare LF.
    void writeBareLf() { _bareLf = true; }

    void send(const QByteArray &message)
    {
        _queue += message;
        if (!_pace.isActive())
            _writeNext();
    }

    // An OPTIONS of `size` bytes to the engine's contact, of this Call-ID.
    QByteArray options(qsizetype size, const QByteArray &callId) const
    {
        const QByteArray transport = this->transport();
        QByteArray request = "OPTIONS sip:alice@" + _contact + " SIP/2.0\r\nVia: SIP/2.0/"
                + transport + " 127.0.0.1:" + QByteArray::number(port()) + ";branch=z9hG4bK-"
                + callId + "\r\nFrom: <sip:registrar@127.0.0.1>;tag=" + callId
                + "\r\nTo: <sip:alice@127.0.0.1>\r\nCall-ID: " + callId
                + "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\n";
        const QByteArray end = "Content-Length: 0\r\n\r\n";
        const qsizetype pad = size - request.size() - end.size() - 9;
        return request + "X-Pad: " + QByteArray(std::max<qsizetype>(pad, 0), 'p') + "\r\n" + end;
    }

private:
    void _writeNext()
    {
        if (!_peer || _queue.isEmpty())
            return;
        _peer->write(_queue.first(std::min(_piece, _queue.size())));
        _peer->flush();
        _queue.remove(0, std::min(_piece, _queue.size()));
        if (!_queue.isEmpty())
            _pace.start(_gapMs);
    }

    void _read()
    {
        _in += _peer->readAll();
        for (qsizetype end = _in.indexOf("\r\n\r\n"); end >= 0; end = _in.indexOf("\r\n\r\n")) {
            const QByteArray head = _in.first(end + 2);
            const qsizetype length = registrarHeader(head, "Content-Length").toLongLong();
            if (_in.size() < end + 4 + length)
                return;
            _messages.append(_in.first(end + 4 + length));
            _in.remove(0, end + 4 + length);
            if (head.startsWith("SIP/2.0 ")) {
                _answers.append(head.mid(8, 3) + ' ' + registrarHeader(head, "Call-ID"));
                continue;
            }
            _answer(head);
        }
    }

    void _answer(const QByteArray &request)
    {
        if (request.startsWith("ACK "))
            return;
        QByteArray answer = registrarAnswer(request, &_contact);
        send(_bareLf ? answer.replace("\r\n", "\n") : answer);
    }

    bool _tls;
    bool _bareLf = false;
    QTemporaryDir _folder;
    QTcpServer *_server = nullptr;
    QTcpSocket *_peer = nullptr;
    QTimer _pace;
    QByteArray _queue;
    qsizetype _piece = 1 << 20;
    int _gapMs = 0;
    QByteArray _in;
    QByteArrayList _answers;
    QByteArrayList _messages;
    QByteArray _contact = "127.0.0.1";
};
