#pragma once

#include "support/peer_process.h"

#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>

// A sipp far end on 127.0.0.1, started and stopped by a test: one call of an XML scenario, on a
// free SIP port (started again on another when a program took it first), bounded by a global
// timeout. Every SIP message it sends and receives is kept,
// so a test can check what the far end saw. Scenarios may use [$rtpport] as the RTP port of
// their SDP: a UDP socket on 127.0.0.1 that the peer binds at once, for the test to take and
// listen on (see takeRtpSocket()).
class SippPeer
{
public:
    // No single scenario of the tests takes longer, unless it says so; sipp fails after it.
    static constexpr int defaultTimeoutSeconds = 30;

    explicit SippPeer(QString scenarioFile, int timeoutSeconds = defaultTimeoutSeconds);
    ~SippPeer();
    SippPeer(const SippPeer &) = delete;
    SippPeer &operator=(const SippPeer &) = delete;

    // Sends from this loopback address instead of 127.0.0.1 (a host other than the proxy).
    void setLocalAddress(const QString &address) { _localAddress = address; }
    // More sipp arguments, such as "-key name value" for a scenario's [name] or "-t t1" (TCP).
    void addArguments(const QStringList &arguments) { _extraArguments.append(arguments); }
    // Before a start: keeps no log of the messages (messages() stays empty), for a peer whose
    // cost is measured.
    void keepNoMessageLog() { _traceMessages = false; }

    // The port that the scenario's SDP offers for RTP ([$rtpport]).
    quint16 rtpPort() const { return _rtpPort; }
    // The socket bound to rtpPort(), handed over to the caller (who closes it); -1 once taken.
    // It is bound from the peer's construction on, without sharing, so nothing else receives
    // the RTP sent there; until it is taken, the peer holds it and drops what arrives.
    int takeRtpSocket() { return std::exchange(_rtpSocket, -1); }

    // Waits for one call on its own port (a server scenario).
    bool startServer();
    // Places one call to service@remoteHost:remotePort (a client scenario).
    bool startClient(const QString &remoteHost, quint16 remotePort, const QString &service);
    QString problem() const { return _problem; }

    quint16 sipPort() const { return _sipPort; }
    // Started and not ended yet.
    bool isRunning() const { return _process && _process->state() == QProcess::Running; }
    // The sipp process's id, 0 when none runs (for what it costs the machine).
    qint64 processId() const { return _process ? _process->processId() : 0; }
    // Waits for the scenario to end; true when it ended within the time.
    bool waitForFinished(int timeoutMs);
    // sipp's exit code: 0 when the call followed the scenario.
    int exitCode() const;
    void stop();

    // Every SIP message sipp sent or received, as logged.
    QString messages() const;
    // The messages sipp received whose first line starts with the given text ("INVITE ",
    // "REFER ", "INFO ").
    QStringList received(const QString &firstLineStart) const;
    // The messages sipp sent whose first line starts with the given text ("SIP/2.0 200 ").
    QStringList sent(const QString &firstLineStart) const;
    // The milliseconds from the first message sipp sent whose first line starts with
    // `sentStart` to the first it received after that whose first line starts with
    // `receivedStart`, as sipp's log timed them on the wire; -1 when either is missing.
    qint64 millisecondsToAnswer(const QString &sentStart, const QString &receivedStart) const;
    // Exit code, unexpected messages and the screen, for a test's failure message.
    QString report() const;

private:
    // One message of sipp's log: sent or received, when, and its text.
    struct Logged
    {
        bool sent = false;
        QDateTime time;
        QString message;
    };
    QList<Logged> _log() const;
    // The logged messages whose block header names the direction ("sent" or "received").
    QStringList _logged(const QString &direction, const QString &firstLineStart) const;
    bool _start(QStringList arguments);
    PeerProcess::Launch _launch(const QString &sipp, const QStringList &arguments);
    // The transport of its SIP socket, from the arguments.
    PeerProcess::BoundSocket::Protocol _signalling() const;
    // Whether the running sipp holds its SIP socket and its media sockets.
    bool _holdsItsSockets() const;
    QString _read(const QString &name) const;

    QString _scenario;
    int _timeoutSeconds = defaultTimeoutSeconds;
    QString _localAddress = QStringLiteral("127.0.0.1");
    QStringList _extraArguments;
    bool _traceMessages = true;
    QTemporaryDir _folder;
    std::unique_ptr<QProcess> _process;
    quint16 _sipPort = 0;
    int _rtpSocket = -1;
    quint16 _rtpPort = 0;
    QString _problem;
};
