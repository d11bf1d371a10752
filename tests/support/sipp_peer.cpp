#include "support/sipp_peer.h"

#include "support/local_ports.h"
#include "support/peer_process.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <unistd.h>

namespace {
// sipp's exit code when a port it binds is taken (EADDRINUSE).
constexpr int sippBindErrorExit = 254;
// How many times sipp is started on fresh ports when one of them was taken meanwhile.
constexpr int launchAttempts = 5;
} // namespace

SippPeer::SippPeer(QString scenarioFile, int timeoutSeconds)
    : _scenario(std::move(scenarioFile)), _timeoutSeconds(timeoutSeconds)
{
    _rtpSocket = LocalPorts::boundUdpSocket(_rtpPort);
}

SippPeer::~SippPeer()
{
    stop();
    if (_rtpSocket >= 0)
        ::close(_rtpSocket);
}

bool SippPeer::startServer()
{
    return _start({});
}

bool SippPeer::startClient(const QString &remoteHost, quint16 remotePort, const QString &service)
{
    return _start({QStringLiteral("-s"), service,
                   remoteHost + QLatin1Char(':') + QString::number(remotePort)});
}

bool SippPeer::_start(QStringList arguments)
{
    const QString sipp = PeerProcess::findProgram(QStringLiteral("sipp"));
    if (sipp.isEmpty()) {
        _problem = QStringLiteral("sipp is not installed; run scripts/setup.sh (Debian package "
                                  "sip-tester)");
        return false;
    }
    if (!QFile::exists(_scenario)) {
        _problem = QStringLiteral("no sipp scenario at ") + _scenario;
        return false;
    }
    if (!_folder.isValid()) {
        _problem = QStringLiteral("no temporary folder for sipp");
        return false;
    }
    return PeerProcess::launchOnFreshPorts([&] { return _launch(sipp, arguments); },
                                           launchAttempts);
}

PeerProcess::BoundSocket::Protocol SippPeer::_signalling() const
{
    // "-t t1" (and the other TCP modes) put SIP on TCP; UDP is sipp's default.
    const qsizetype transport = _extraArguments.indexOf(QStringLiteral("-t"));
    if (transport >= 0 && transport + 1 < _extraArguments.size()
        && _extraArguments.at(transport + 1).startsWith(QLatin1Char('t')))
        return PeerProcess::BoundSocket::Protocol::tcp;
    return PeerProcess::BoundSocket::Protocol::udp;
}

bool SippPeer::_holdsItsSockets() const
{
    // sipp binds its SIP socket, then its audio and video RTP sockets (a pair two ports apart,
    // the first free pair it finds from 6000 up), then its control socket; every bind but the
    // last ends sipp when it fails. Holding the SIP port and a media pair, it is past them all.
    const QList<PeerProcess::BoundSocket> sockets = PeerProcess::socketsOf(*_process);
    if (!PeerProcess::holds(sockets, _signalling(), _sipPort))
        return false;
    const QHostAddress media(_localAddress);
    return std::any_of(
            sockets.cbegin(), sockets.cend(), [&](const PeerProcess::BoundSocket &socket) {
                return socket.protocol == PeerProcess::BoundSocket::Protocol::udp
                        && socket.address == media && socket.port != _sipPort
                        && PeerProcess::holds(sockets, PeerProcess::BoundSocket::Protocol::udp,
                                              socket.port + 2);
            });
}

PeerProcess::Launch SippPeer::_launch(const QString &sipp, const QStringList &arguments)
{
    // The SIP port is the one thing chosen here (tests dial it); sipp picks its media and
    // control ports itself, taking the first free ones, so no other program can take them
    // between a choice and sipp's bind.
    _sipPort = LocalPorts::freeUdpAndTcp();
    QStringList all = {QStringLiteral("-sf"),
                       _scenario,
                       QStringLiteral("-i"),
                       _localAddress,
                       QStringLiteral("-mi"),
                       _localAddress,
                       QStringLiteral("-ci"),
                       _localAddress,
                       QStringLiteral("-p"),
                       QString::number(_sipPort),
                       QStringLiteral("-m"),
                       QStringLiteral("1"),
                       QStringLiteral("-nostdin"),
                       QStringLiteral("-timeout"),
                       QStringLiteral("%1s").arg(_timeoutSeconds),
                       QStringLiteral("-timeout_error"),
                       QStringLiteral("-trace_err"),
                       QStringLiteral("-error_file"),
                       _folder.filePath(QStringLiteral("errors.log"))};
    if (_traceMessages)
        all.append({QStringLiteral("-trace_msg"), QStringLiteral("-message_file"),
                    _folder.filePath(QStringLiteral("messages.log"))});
    // sipp refuses a variable that the scenario does not use.
    QFile scenario(_scenario);
    if (scenario.open(QIODevice::ReadOnly) && scenario.readAll().contains("[$rtpport]"))
        all.append({QStringLiteral("-set"), QStringLiteral("rtpport"), QString::number(_rtpPort)});
    all.append(_extraArguments);
    all.append(arguments);
    _process = std::make_unique<QProcess>();
    if (!PeerProcess::start(*_process, sipp, all, _folder.path(), QStringLiteral("screen.log"),
                            _problem))
        return PeerProcess::Launch::failed;
    // Ready once it holds its sockets (a request sent earlier would wait for a retransmission),
    // or, for a short client scenario, once it has played it through.
    const PeerProcess::Launch launched = PeerProcess::waitUntilReady(
            *_process, 20000, 10, [this] { return _holdsItsSockets(); });
    if (launched == PeerProcess::Launch::running)
        return launched;
    if (launched == PeerProcess::Launch::failed) {
        _problem = QStringLiteral("sipp did not take its ports (SIP port %1) within 20 s:\n")
                           .arg(_sipPort)
                + report();
        return launched;
    }
    if (exitCode() == 0)
        return PeerProcess::Launch::running;
    if (exitCode() == sippBindErrorExit) {
        // Another program took a port first; sipp names it in its error file.
        _problem = QStringLiteral("sipp could not bind a port (SIP port %1), %2 times on fresh "
                                  "ports:\n")
                           .arg(_sipPort)
                           .arg(launchAttempts)
                + report();
        return launched;
    }
    _problem = QStringLiteral("sipp stopped at once:\n") + report();
    return PeerProcess::Launch::failed;
}

bool SippPeer::waitForFinished(int timeoutMs)
{
    if (!_process)
        return false;
    if (_process->state() == QProcess::NotRunning)
        return true;
    return _process->waitForFinished(timeoutMs);
}

int SippPeer::exitCode() const
{
    if (!_process || _process->state() != QProcess::NotRunning)
        return -1;
    return _process->exitStatus() == QProcess::NormalExit ? _process->exitCode() : -1;
}

void SippPeer::stop()
{
    if (_process)
        PeerProcess::stop(*_process, 3000);
}

QString SippPeer::_read(const QString &name) const
{
    return PeerProcess::readFile(_folder.filePath(name));
}

QString SippPeer::messages() const
{
    return _read(QStringLiteral("messages.log"));
}

QStringList SippPeer::received(const QString &firstLineStart) const
{
    return _logged(QStringLiteral("received"), firstLineStart);
}

QStringList SippPeer::sent(const QString &firstLineStart) const
{
    return _logged(QStringLiteral("sent"), firstLineStart);
}

QList<SippPeer::Logged> SippPeer::_log() const
{
    // The log is a sequence of blocks, each opened by a line of dashes and the time, then a
    // line saying whether the message was sent or received, a blank line and the message
    // itself.
    static const QRegularExpression opening(QStringLiteral("^-{10,} *([^\n]*)$"),
                                            QRegularExpression::MultilineOption);
    const QString text = messages();
    QList<Logged> entries;
    QRegularExpressionMatchIterator it = opening.globalMatch(text);
    QRegularExpressionMatch current = it.hasNext() ? it.next() : QRegularExpressionMatch();
    while (current.hasMatch()) {
        const QRegularExpressionMatch next = it.hasNext() ? it.next() : QRegularExpressionMatch();
        const qsizetype end = next.hasMatch() ? next.capturedStart() : text.size();
        const QString block = text.mid(current.capturedEnd() + 1, end - current.capturedEnd() - 1);
        const qsizetype headerEnd = block.indexOf(QLatin1Char('\n'));
        if (headerEnd >= 0) {
            const QString header = block.left(headerEnd);
            entries.append({header.contains(QLatin1String("sent")),
                            // "2026-12-17 10:07:56.243875": to the millisecond.
                            QDateTime::fromString(current.captured(1).trimmed().left(23),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                            block.mid(headerEnd + 1).trimmed()});
        }
        current = next;
    }
    return entries;
}

QStringList SippPeer::_logged(const QString &direction, const QString &firstLineStart) const
{
    const bool sent = direction == QLatin1String("sent");
    QStringList found;
    for (const Logged &entry : _log()) {
        if (entry.sent == sent && entry.message.startsWith(firstLineStart))
            found.append(entry.message);
    }
    return found;
}

qint64 SippPeer::millisecondsToAnswer(const QString &sentStart, const QString &receivedStart) const
{
    std::optional<QDateTime> asked;
    for (const Logged &entry : _log()) {
        if (!asked && entry.sent && entry.message.startsWith(sentStart))
            asked = entry.time;
        else if (asked && !entry.sent && entry.message.startsWith(receivedStart))
            return asked->isValid() && entry.time.isValid() ? asked->msecsTo(entry.time) : -1;
    }
    return -1;
}

QString SippPeer::report() const
{
    QString screen = _read(QStringLiteral("screen.log"));
    if (screen.size() > 3000)
        screen = screen.right(3000);
    return QStringLiteral("sipp exit code %1\n--- unexpected messages:\n%2\n--- screen:\n%3")
            .arg(QString::number(exitCode()), _read(QStringLiteral("errors.log")), screen);
}
