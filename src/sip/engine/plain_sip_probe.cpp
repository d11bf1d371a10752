#include "sip/engine/plain_sip_probe.h"

#include "utils/completion.h"

#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

namespace {
QString randomToken()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// A host as it stands in a SIP URI: IPv6 addresses in brackets.
QString uriHost(const QString &host)
{
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

QByteArray optionsRequest(const QString &host, quint16 port, const QTcpSocket &socket)
{
    const QString server = uriHost(host) + QLatin1Char(':') + QString::number(port);
    const QString local = uriHost(socket.localAddress().toString()) + QLatin1Char(':')
            + QString::number(socket.localPort());
    const QString request =
            QStringLiteral("OPTIONS sip:%1;transport=tcp SIP/2.0\r\n"
                           "Via: SIP/2.0/TCP %2;branch=z9hG4bK%3\r\n"
                           "Max-Forwards: 70\r\n"
                           "From: <sip:probe@%2>;tag=%4\r\n"
                           "To: <sip:%1>\r\n"
                           "Call-ID: %5\r\n"
                           "CSeq: 1 OPTIONS\r\n"
                           "Content-Length: 0\r\n"
                           "\r\n")
                    .arg(server, local, randomToken(), randomToken(), randomToken());
    return request.toUtf8();
}
} // namespace

namespace PlainSipProbe {

QCoro::Task<bool> answers(QString host, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QTimer deadline;
    deadline.setSingleShot(true);
    const Completion answered;
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
                     [&socket, host, port] { socket.write(optionsRequest(host, port, socket)); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                     [answered] { answered.complete(true); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket,
                     [answered] { answered.complete(false); });
    QObject::connect(&deadline, &QTimer::timeout, &socket,
                     [answered] { answered.complete(false); });
    deadline.start(timeout);
    socket.connectToHost(host, port);
    const QVariant result = co_await answered.wait();
    co_return result.toBool();
}

} // namespace PlainSipProbe
