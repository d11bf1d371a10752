#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

// The port of the SIP engine's contact on a transport ("udp" or "tcp") in this process: the
// UDP socket bound to every address (the stack's SIP socket; the test's own sockets and the
// stack's media sockets are bound to one address), or for TCP the local port of the
// connection to `serverPort`. 0 when there is none.
inline quint16 engineContactPort(const QString &transport, quint16 serverPort = 0)
{
    QSet<QByteArray> sockets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section(QLatin1Char('/'), -1);
        if (target.startsWith(QLatin1String("socket:[")))
            sockets.insert(target.mid(8).chopped(1).toLatin1());
    }
    QFile table(QStringLiteral("/proc/self/net/") + transport);
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    // Columns: slot, local address:port, remote address:port, state, ..., inode (10th).
    const bool tcp = transport == QLatin1String("tcp");
    const QByteArray server = QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() <= 9 || !sockets.contains(fields.at(9)))
            continue;
        const quint16 local = quint16(fields.at(1).mid(9).toUInt(nullptr, 16));
        if (!tcp && fields.at(1).startsWith("00000000:") && fields.at(3) == "07")
            return local;
        // An established connection (01) to the server.
        if (tcp && fields.at(3) == "01" && fields.at(2).endsWith(":" + server))
            return local;
    }
    return 0;
}

// True when this process has a TCP socket listening on any port.
inline bool engineListensOnTcp()
{
    QSet<QByteArray> sockets;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget().section(QLatin1Char('/'), -1);
        if (target.startsWith(QLatin1String("socket:[")))
            sockets.insert(target.mid(8).chopped(1).toLatin1());
    }
    QFile table(QStringLiteral("/proc/self/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 9 && fields.at(3) == "0A" && sockets.contains(fields.at(9)))
            return true;
    }
    return false;
}
