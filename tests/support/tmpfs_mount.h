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

    // Takes every free byte with a file of its own.
    void fill()
    {
        QFile filler(_folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) { }
    }

private:
    QString _folder;
    bool _mounted = false;
};
