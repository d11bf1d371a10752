#include "support/peer_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

extern char **environ;

namespace PeerProcess {

namespace {
// The QProcess property that holds the process group of a peer started by start().
constexpr char groupProperty[] = "peerProcessGroup";

// Kills the process groups of the peers that are still running when the test process ends
// without stopping them (a crash, a time-out, SIGKILL). A shell in a session of its own reads
// "+ <group>" and "- <group>" lines from a socket whose other end only this process holds; when
// that end closes, whatever the reason this process ended, it kills every group still listed.
// It ignores the signals that a terminal or a kill of the test's own group sends.
class GroupReaper
{
public:
    static GroupReaper &instance()
    {
        static GroupReaper reaper;
        return reaper;
    }

    void watch(qint64 group) { _send('+', group); }
    void forget(qint64 group) { _send('-', group); }

private:
    GroupReaper()
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return;
        static const char script[] = R"SH(trap '' INT HUP TERM PIPE
declare -A groups
while read -r sign group; do
    [[ $group =~ ^[0-9]+$ ]] || continue
    if [[ $sign == + ]]; then groups[$group]=1; else unset "groups[$group]"; fi
done
for group in "${!groups[@]}"; do kill -KILL -- "-$group" 2>/dev/null; done
)SH";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        // Not the test's output: whoever reads it (ctest) would wait for the watchdog too.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        char bash[] = "bash";
        char command[] = "-c";
        char *arguments[] = {bash, command, const_cast<char *>(script), nullptr};
        pid_t pid = 0;
        const bool spawned =
                ::posix_spawnp(&pid, bash, &actions, &attributes, arguments, environ) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned)
            _socket = ends[0];
        else
            ::close(ends[0]);
    }

    void _send(char sign, qint64 group)
    {
        if (_socket < 0 || group <= 0)
            return;
        const QByteArray line = QByteArray(1, sign) + ' ' + QByteArray::number(group) + '\n';
        // MSG_NOSIGNAL: a watchdog that is gone must not end the test process with SIGPIPE.
        ::send(_socket, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
    }

    int _socket = -1;
};

// Waits up to timeoutMs until no process of the group lives, reaping the main process when it
// ends; whether the group is gone.
bool waitForGroupEnd(QProcess &process, qint64 group, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!groupMembers(group).isEmpty()) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(20);
        else
            QThread::msleep(20);
    }
    return true;
}
// The inodes of the sockets among the process's open files ("socket:[inode]" links).
QSet<QString> socketInodes(qint64 pid)
{
    QSet<QString> inodes;
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &descriptor : descriptors.entryList(QDir::System)) {
        char target[64] = {};
        const QByteArray path = descriptors.filePath(descriptor).toLocal8Bit();
        const ssize_t length = ::readlink(path.constData(), target, sizeof target - 1);
        const QByteArray link(target, length > 0 ? int(length) : 0);
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes.insert(QString::fromLatin1(link.mid(8, link.size() - 9)));
    }
    return inodes;
}

// The process and every process it started, and theirs (kamailio's listening TCP socket is
// held by one of its children).
QList<qint64> processTree(qint64 pid)
{
    QList<qint64> tree = {pid};
    for (qsizetype next = 0; next < tree.size(); ++next) {
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(tree.at(next)));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString children = readFile(tasks.filePath(task + QStringLiteral("/children")));
            for (const QString &child : children.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                tree.append(child.toLongLong());
        }
    }
    return tree;
}

// An address as the kernel's socket tables print it: the address's bytes in groups of four,
// each group as a native 32-bit number in hex.
QHostAddress tableAddress(const QString &hex)
{
    quint8 bytes[16] = {};
    const int groups = int(hex.size() / 8);
    if (groups != 1 && groups != 4)
        return QHostAddress();
    for (int group = 0; group < groups; ++group) {
        const quint32 word = hex.mid(group * 8, 8).toUInt(nullptr, 16);
        std::memcpy(bytes + group * 4, &word, 4);
    }
    if (groups == 1) {
        quint32 ipv4 = 0;
        std::memcpy(&ipv4, bytes, 4);
        return QHostAddress(qFromBigEndian(ipv4));
    }
    return QHostAddress(bytes);
}

// The sockets of one kernel table (/proc/net/udp, tcp, udp6, tcp6) whose inode is listed.
void readTable(const QString &table, BoundSocket::Protocol protocol, const QSet<QString> &inodes,
               QList<BoundSocket> &sockets)
{
    // Columns: slot, local address:port, remote address:port, state, queues, timers,
    // retransmits, uid, timeout, inode.
    const QStringList lines = readFile(table).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList columns = lines.at(i).simplified().split(QLatin1Char(' '));
        if (columns.size() < 10 || !inodes.contains(columns.at(9)))
            continue;
        const QStringList local = columns.at(1).split(QLatin1Char(':'));
        if (local.size() != 2)
            continue;
        sockets.append(
                {protocol, tableAddress(local.at(0)), quint16(local.at(1).toUInt(nullptr, 16))});
    }
}
} // namespace

QList<BoundSocket> socketsOf(const QProcess &process)
{
    QList<BoundSocket> sockets;
    if (process.state() != QProcess::Running)
        return sockets;
    QSet<QString> inodes;
    for (const qint64 pid : processTree(process.processId()))
        inodes.unite(socketInodes(pid));
    if (inodes.isEmpty())
        return sockets;
    for (const QString &table : {QStringLiteral("udp"), QStringLiteral("udp6")})
        readTable(QStringLiteral("/proc/net/") + table, BoundSocket::Protocol::udp, inodes,
                  sockets);
    for (const QString &table : {QStringLiteral("tcp"), QStringLiteral("tcp6")})
        readTable(QStringLiteral("/proc/net/") + table, BoundSocket::Protocol::tcp, inodes,
                  sockets);
    return sockets;
}

bool holds(const QList<BoundSocket> &sockets, BoundSocket::Protocol protocol, quint16 port)
{
    return std::any_of(sockets.cbegin(), sockets.cend(), [&](const BoundSocket &socket) {
        return socket.protocol == protocol && socket.port == port;
    });
}

QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name,
                                              {QStringLiteral("/usr/sbin"),
                                               QStringLiteral("/usr/local/sbin"),
                                               QStringLiteral("/sbin")});
    return path;
}

bool start(QProcess &process, const QString &program, const QStringList &arguments,
           const QString &folder, const QString &logName, QString &problem)
{
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    GroupReaper &reaper = GroupReaper::instance();
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Leader of a session and process group of its own, which stop() and the reaper end
        // whole; the main process itself also hears of the test process's end.
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.setStandardOutputFile(QDir(folder).filePath(logName));
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        problem = QFileInfo(program).fileName() + QStringLiteral(" did not start: ")
                + process.errorString();
        return false;
    }
    process.setProperty(groupProperty, process.processId());
    reaper.watch(process.processId());
    return true;
}

Launch waitUntilReady(QProcess &process, int timeoutMs, int pollMs,
                      const std::function<bool()> &ready)
{
    QElapsedTimer waited;
    waited.start();
    while (true) {
        // QProcess learns of an exit only while it waits or its events are processed.
        if (process.state() != QProcess::Running)
            return Launch::stoppedAtOnce;
        if (ready())
            return Launch::running;
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0)
            return Launch::failed;
        if (process.waitForFinished(int(std::min<qint64>(pollMs, left))))
            return Launch::stoppedAtOnce;
    }
}

bool launchOnFreshPorts(const std::function<Launch()> &launch, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const Launch launched = launch();
        if (launched != Launch::stoppedAtOnce)
            return launched == Launch::running;
    }
    return false;
}

void stop(QProcess &process, int graceMs)
{
    const qint64 group = process.property(groupProperty).toLongLong();
    if (group <= 0) {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(graceMs)) {
            process.kill();
            process.waitForFinished(2000);
        }
        return;
    }
    // Signalled only while the group lives: once it is gone its number may be reused.
    if (!groupMembers(group).isEmpty()) {
        ::kill(pid_t(-group), SIGTERM);
        if (!waitForGroupEnd(process, group, graceMs)) {
            ::kill(pid_t(-group), SIGKILL);
            waitForGroupEnd(process, group, 5000);
        }
    }
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(2000);
    GroupReaper::instance().forget(group);
    process.setProperty(groupProperty, QVariant());
}

qint64 processGroup(const QProcess &process)
{
    return process.property(groupProperty).toLongLong();
}

QList<qint64> groupMembers(qint64 group)
{
    QList<qint64> members;
    if (group <= 0)
        return members;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (!entry.front().isDigit())
            continue;
        // "pid (comm) state ppid pgrp ...": the fields after the last ')', as comm may hold
        // anything.
        const QString stat = readFile(proc.filePath(entry + QStringLiteral("/stat")));
        const qsizetype end = stat.lastIndexOf(QLatin1Char(')'));
        if (end < 0)
            continue;
        const QStringList fields = stat.mid(end + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() >= 3 && fields.at(2).toLongLong() == group
            && fields.at(0) != QLatin1String("Z"))
            members.append(entry.toLongLong());
    }
    return members;
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace PeerProcess
