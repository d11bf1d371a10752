#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

// The names of an enum's values, written once, read both ways. Names are ASCII and compared
// exactly (case-sensitive).
//
//   constexpr auto dtmfModeNames = nameTable<DtmfMode>({
//           {DtmfMode::auto_, "auto"},
//           {DtmfMode::rfc2833, "rfc2833"},
//   });
//   dtmfModeNames.nameOf(DtmfMode::auto_);           // "auto"
//   dtmfModeNames.fromName(text, DtmfMode::auto_);   // an unknown text gives the fallback
template<typename Enum>
struct NameEntry
{
    Enum value;
    const char *name;
};

template<typename Enum, std::size_t N>
class NameTable
{
public:
    constexpr explicit NameTable(const NameEntry<Enum> (&entries)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
            _entries[i] = entries[i];
    }

    // The value's name; an empty text for a value the table does not list.
    QString nameOf(Enum value) const
    {
        for (const NameEntry<Enum> &entry : _entries) {
            if (entry.value == value)
                return QString::fromLatin1(entry.name);
        }
        return QString();
    }

    // The value of that exact name, or none.
    std::optional<Enum> find(QStringView name) const
    {
        for (const NameEntry<Enum> &entry : _entries) {
            if (name == QLatin1StringView(entry.name))
                return entry.value;
        }
        return std::nullopt;
    }

    // The value of that exact name; `fallback` for any other text and for none.
    Enum fromName(QStringView name, Enum fallback) const { return find(name).value_or(fallback); }
    Enum fromName(const QString &name, Enum fallback) const
    {
        return fromName(QStringView(name), fallback);
    }
    Enum fromName(const std::optional<QString> &name, Enum fallback) const
    {
        return name ? fromName(QStringView(*name), fallback) : fallback;
    }

    // Every name, in table order.
    QStringList names() const
    {
        QStringList all;
        for (const NameEntry<Enum> &entry : _entries)
            all.append(QString::fromLatin1(entry.name));
        return all;
    }

private:
    std::array<NameEntry<Enum>, N> _entries{};
};

template<typename Enum, std::size_t N>
constexpr NameTable<Enum, N> nameTable(const NameEntry<Enum> (&entries)[N])
{
    return NameTable<Enum, N>(entries);
}
