#include "support/sipp_peer.h"

#include "support/local_ports.h"
#include "support/peer_process.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>

SippPeer::SippPeer(QString scenarioFile, int timeoutSeconds)
    : _scenario(std::move(scenarioFile)), _timeoutSeconds(timeoutSeconds)
{
    _rtpPort = LocalPorts::freeUdp();
}

SippPeer::~SippPeer()
{
    stop();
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
    return PeerProcess::launchOnFreshPorts([&] { return _launch(sipp, arguments); });
}

PeerProcess::Launch SippPeer::_launch(const QString &sipp, const QStringList &arguments)
{
    _sipPort = LocalPorts::freeUdpAndTcp();
    quint16 mediaPort = LocalPorts::freeUdp();
    while (mediaPort == _sipPort || mediaPort == _rtpPort)
        mediaPort = LocalPorts::freeUdp();
    quint16 controlPort = LocalPorts::freeUdp();
    while (controlPort == _sipPort || controlPort == _rtpPort || controlPort == mediaPort)
        controlPort = LocalPorts::freeUdp();

    QStringList all = {QStringLiteral("-sf"),
                       _scenario,
                       QStringLiteral("-i"),
                       _localAddress,
                       QStringLiteral("-mi"),
                       _localAddress,
                       QStringLiteral("-p"),
                       QString::number(_sipPort),
                       QStringLiteral("-mp"),
                       QString::number(mediaPort),
                       QStringLiteral("-cp"),
                       QString::number(controlPort),
                       QStringLiteral("-m"),
                       QStringLiteral("1"),
                       QStringLiteral("-nostdin"),
                       QStringLiteral("-timeout"),
                       QStringLiteral("%1s").arg(_timeoutSeconds),
                       QStringLiteral("-timeout_error"),
                       QStringLiteral("-trace_msg"),
                       QStringLiteral("-message_file"),
                       _folder.filePath(QStringLiteral("messages.log")),
                       QStringLiteral("-trace_err"),
                       QStringLiteral("-error_file"),
                       _folder.filePath(QStringLiteral("errors.log"))};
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
    // Ready once its SIP port is taken (a request sent earlier would wait for a retransmission),
    // or, for a short client scenario, once it has played it through.
    const PeerProcess::Launch launched = PeerProcess::waitUntilReady(*_process, 15000, 10, [this] {
        if (_process->waitForFinished(0))
            return exitCode() == 0;
        QUdpSocket probe;
        QTcpServer tcpProbe;
        return !probe.bind(QHostAddress(_localAddress), _sipPort, QAbstractSocket::DontShareAddress)
                || !tcpProbe.listen(QHostAddress(_localAddress), _sipPort);
    });
    if (launched == PeerProcess::Launch::stoppedAtOnce)
        _problem = QStringLiteral("sipp stopped at once:\n") + report();
    else if (launched == PeerProcess::Launch::failed)
        _problem = QStringLiteral("sipp did not open its port:\n") + report();
    return launched;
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
    // The log is a sequence of blocks, each opened by a line of dashes, then a line saying
    // whether the message was sent or received, a blank line and the message itself.
    static const QRegularExpression separator(QStringLiteral("\n-{10,}[^\n]*\n"));
    QStringList found;
    for (const QString &block : (QStringLiteral("\n") + messages()).split(separator)) {
        const int headerEnd = block.indexOf(QLatin1Char('\n'));
        if (headerEnd < 0 || !block.left(headerEnd).contains(QLatin1String("received")))
            continue;
        const QString message = block.mid(headerEnd + 1).trimmed();
        if (message.startsWith(firstLineStart))
            found.append(message);
    }
    return found;
}

QString SippPeer::report() const
{
    QString screen = _read(QStringLiteral("screen.log"));
    if (screen.size() > 3000)
        screen = screen.right(3000);
    return QStringLiteral("sipp exit code %1\n--- unexpected messages:\n%2\n--- screen:\n%3")
            .arg(QString::number(exitCode()), _read(QStringLiteral("errors.log")), screen);
}
