#pragma once

#include "utils/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A preferences store of its own in a fresh folder, optionally starting from given file content.
class PreferencesFixture
{
public:
    explicit PreferencesFixture(const QByteArray &initialContent = QByteArray())
    {
        if (!initialContent.isNull()) {
            QFile file(path());
            if (file.open(QIODevice::WriteOnly))
                file.write(initialContent);
        }
        result = PreferencesStore::openAt(path());
    }

    QString folder() const { return _dir.path(); }
    QString path() const { return _dir.path() + QStringLiteral("/preferences.json"); }
    QByteArray fileContent() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // From now on every write of the store fails, as with a settings file the user may not
    // write, while the file keeps what it held. The file's place is taken by a folder: that
    // stops root too, who may write any file.
    void blockWrites()
    {
        _keptContent = fileContent();
        QFile::remove(path());
        QDir().mkpath(path());
    }

    // The file is writable again, holding what it held when writes were blocked.
    void allowWrites()
    {
        QDir(path()).removeRecursively();
        QFile file(path());
        if (file.open(QIODevice::WriteOnly))
            file.write(_keptContent);
    }

    // What a new start of the app reads.
    void reopen() { result = PreferencesStore::openAt(path()); }

    PreferencesStore::OpenResult result;

private:
    QTemporaryDir _dir;
    QByteArray _keptContent;
};
