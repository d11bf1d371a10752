#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A phone device that rings when a room is called: one attached to the room, or one that can
// be attached.
class RoomDevice
{
public:
    RoomDevice(qint64 id, QString label, QString vendor, std::optional<QString> identifier,
               bool ring)
        : _id(id),
          _label(std::move(label)),
          _vendor(std::move(vendor)),
          _identifier(std::move(identifier)),
          _ring(ring)
    { }

    // "id" an integer (required); "label", "vendor" and "identifier" each a text or null;
    // "ring" true, false or null (true when missing or null). Any other type fails the parse.
    static RoomDevice fromJson(const QJsonObject &json);

    qint64 id() const { return _id; }
    const QString &label() const { return _label; }
    const QString &vendor() const { return _vendor; }
    const std::optional<QString> &identifier() const { return _identifier; }
    bool ring() const { return _ring; }

    // The label, else the identifier, else the vendor (which may be empty).
    QString displayName() const;
    // The vendor and the identifier, the empty ones left out, joined by " / ".
    QString deviceLine() const;
    RoomDevice copyWith(bool ring) const;

    bool operator==(const RoomDevice &other) const = default;

private:
    qint64 _id;
    QString _label;
    QString _vendor;
    std::optional<QString> _identifier;
    bool _ring;
};
