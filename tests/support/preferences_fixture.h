#pragma once

#include "utils/preferences_store.h"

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

    PreferencesStore::OpenResult result;

private:
    QTemporaryDir _dir;
};
