#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file as the file picker hands it over: its name and size, and its path on disk or its
// bytes (a picker may give either, or both).
struct PickedFile
{
    QString name;
    qint64 size = 0;
    std::optional<QString> path;
    std::optional<QByteArray> bytes;
};
