#pragma once

#include <QByteArray>
#include <QString>

// One picked image: its content and its file name (with the extension).
class PickedAvatar
{
public:
    PickedAvatar(QByteArray bytes, QString name) : _bytes(std::move(bytes)), _name(std::move(name))
    { }

    const QByteArray &bytes() const { return _bytes; }
    const QString &name() const { return _name; }

private:
    QByteArray _bytes;
    QString _name;
};
