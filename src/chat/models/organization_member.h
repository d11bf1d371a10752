#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A member of the signed-in user's organisation, who may be added to a room.
class OrganizationMember
{
public:
    OrganizationMember(qint64 id, QString name, std::optional<QString> email,
                       std::optional<QString> phoneNumber)
        : _id(id),
          _name(std::move(name)),
          _email(std::move(email)),
          _phoneNumber(std::move(phoneNumber))
    { }

    // "id" an integer (required); "name", "email" and "phone_number" each a text or null, any
    // other type failing the parse; a missing or null name is empty.
    static OrganizationMember fromJson(const QJsonObject &json);

    qint64 id() const { return _id; }
    const QString &name() const { return _name; }
    const std::optional<QString> &email() const { return _email; }
    const std::optional<QString> &phoneNumber() const { return _phoneNumber; }

    bool operator==(const OrganizationMember &other) const = default;

private:
    qint64 _id;
    QString _name;
    std::optional<QString> _email;
    std::optional<QString> _phoneNumber;
};
