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
#include <sys/prctl.h>
#include <unistd.h>

namespace PeerProcess {

namespace {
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
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setStandardOutputFile(QDir(folder).filePath(logName));
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        problem = QFileInfo(program).fileName() + QStringLiteral(" did not start: ")
                + process.errorString();
        return false;
    }
    return true;
}

Launch waitUntilReady(const QProcess &process, int timeoutMs, int pollMs,
                      const std::function<bool()> &ready)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        if (process.state() != QProcess::Running)
            return Launch::stoppedAtOnce;
        if (ready())
            return Launch::running;
        QThread::msleep(pollMs);
    }
    return Launch::failed;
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
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace PeerProcess
