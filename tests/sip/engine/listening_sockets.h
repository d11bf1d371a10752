#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

// The TCP sockets this process listens on, by their inode: the sockets among its open files
// whose entry in /proc/net/tcp or tcp6 is in the LISTEN state.
namespace ListeningSockets {

inline QSet<quint64> ofThisProcess()
{
    QSet<quint64> open;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QStringList names =
            descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &descriptor : names) {
        const QString name =
                QFileInfo(QFile::symLinkTarget(descriptors.filePath(descriptor))).fileName();
        if (name.startsWith(QLatin1String("socket:[")))
            open.insert(name.mid(8, name.size() - 9).toULongLong());
    }
    QSet<quint64> listening;
    for (const QString &table :
         {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
            if (fields.size() < 10 || fields.at(3) != "0A")
                continue;
            const quint64 inode = fields.at(9).toULongLong();
            if (open.contains(inode))
                listening.insert(inode);
        }
    }
    return listening;
}

} // namespace ListeningSockets
