#pragma once

#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// The process plumbing of the SIP peers that tests start (kamailio, sipp): finding the program,
// starting it in a private folder, stopping it and reading what it wrote there.
namespace PeerProcess {

// The program's path, also when it lives in an sbin folder outside PATH; empty when it is not
// installed.
QString findProgram(const QString &name);

// Starts the program in the folder, with both output channels written to the folder's file
// logName. It runs in a session and process group of its own, so that everything it forks is
// stopped with it (stop()), and a watchdog that the test process starts once kills that group
// when the test process ends without stopping it (a crash, a time-out, SIGKILL). False, with
// problem saying why, when it does not start within 5 s.
bool start(QProcess &process, const QString &program, const QStringList &arguments,
           const QString &folder, const QString &logName, QString &problem);

// A socket bound to a local address and port.
struct BoundSocket
{
    enum class Protocol { udp, tcp };
    Protocol protocol = Protocol::udp;
    QHostAddress address;
    quint16 port = 0;
};

// The IPv4 and IPv6 UDP and TCP sockets that the running process and its children hold, as
// the kernel lists them. A port found taken may be held by any program; this tells whether it is
// the peer's.
QList<BoundSocket> socketsOf(const QProcess &process);
// Whether the process holds a socket of the protocol on the port (any local address).
bool holds(const QList<BoundSocket> &sockets, BoundSocket::Protocol protocol, quint16 port);

// How one launch of a peer on its ports went.
enum class Launch { running, stoppedAtOnce, failed };

// Polls `ready` every pollMs until it holds (running), the process ends first (stoppedAtOnce:
// it could not take its ports, most likely; noticed within pollMs) or timeoutMs pass (failed).
// A peer that binds several ports is ready once it holds all of them itself (see socketsOf()):
// then no bind of its can fail any more.
Launch waitUntilReady(QProcess &process, int timeoutMs, int pollMs,
                      const std::function<bool()> &ready);

// Launches a peer until one launch runs, at most `attempts` times. A port found free can be
// taken by another test's peer before this one binds it; the peer then stops at once, and
// `launch`, which picks fresh ports each time, is tried again. A launch that fails otherwise
// is not repeated. True when the peer runs.
bool launchOnFreshPorts(const std::function<Launch()> &launch, int attempts = 3);

// Asks a process started by start() and everything it forked to end (SIGTERM to its process
// group), kills the group after graceMs, and waits until every process of the group is gone,
// also when the main process had already ended.
void stop(QProcess &process, int graceMs);

// The process group of a process started by start() and not stopped since; 0 otherwise.
qint64 processGroup(const QProcess &process);
// The processes of the group that still live (a zombie holds no sockets, and one whose parent
// is gone may never be reaped in a container, so zombies do not count).
QList<qint64> groupMembers(qint64 group);

// A file's text; empty when it cannot be read.
QString readFile(const QString &path);

} // namespace PeerProcess
