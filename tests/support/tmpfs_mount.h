#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// A small tmpfs mounted on a folder for the length of a test, to meet a real full disk.
// Mounting needs root (or a user namespace of its own): mounted() tells whether it worked.
class TmpfsMount
{
public:
    TmpfsMount(const QString &folder, const QString &size) : _folder(folder)
    {
        _mounted = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                      QStringLiteral("-o"), QStringLiteral("size=") + size,
                                      QStringLiteral("tmpfs"), folder})
                == 0;
    }
    ~TmpfsMount()
    {
        if (_mounted)
            QProcess::execute(QStringLiteral("umount"), {_folder});
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return _mounted; }

    // Read-only, as a data folder on a medium mounted so: every write fails, root's too.
    bool makeReadOnly() { return _remount(QStringLiteral("remount,ro")); }
    bool makeWritable() { return _remount(QStringLiteral("remount,rw")); }

    // Takes every free byte with a file of its own.
    void fill()
    {
        QFile filler(_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) { }
    }

    // Gives the space the filler took back.
    void free() { QFile::remove(_folder + QStringLiteral("/filler")); }

private:
    bool _remount(const QString &options)
    {
        return _mounted
                && QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-o"), options, _folder})
                == 0;
    }

    QString _folder;
    bool _mounted = false;
};
