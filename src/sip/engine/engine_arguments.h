#pragma once

#include "utils/name_table.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The named arguments of one engine method. Every reader throws
// PlatformException("INVALID_ARGUMENT", "<method>: <key> ...") when the value is missing or of
// the wrong kind, so bad input from the caller never reaches the SIP stack.
class EngineArguments
{
public:
    EngineArguments(QString method, const QVariantMap &arguments);

    const QString &method() const { return _method; }
    bool has(const QString &key) const;

    QString text(const QString &key) const;
    // A text that must hold more than white space.
    QString nonEmptyText(const QString &key) const;
    // A text, or a null QString when the key is absent or null.
    QString optionalText(const QString &key) const;
    // Any number with an integral value.
    int integer(const QString &key) const;
    // An integer between lowest and highest (inclusive).
    int integer(const QString &key, int lowest, int highest) const;
    bool boolean(const QString &key) const;
    // A list whose every element is a text.
    QStringList textList(const QString &key) const;
    // A text that must name one of the table's values (exact, case-sensitive).
    template<typename Enum, std::size_t N>
    Enum choice(const QString &key, const NameTable<Enum, N> &allowed) const
    {
        if (const std::optional<Enum> value = allowed.find(text(key)))
            return *value;
        _fail(key, QStringLiteral("must be one of ") + allowed.names().join(QStringLiteral(", ")));
    }

private:
    [[noreturn]] void _fail(const QString &key, const QString &problem) const;
    QVariant _value(const QString &key) const;

    QString _method;
    QVariantMap _arguments;
};
