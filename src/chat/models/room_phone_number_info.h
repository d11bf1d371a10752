#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A room's telephone and fax numbers as the hub has them: the numbers once assigned, the state
// of the requests under review, and what the signed-in user may ask for.
class RoomPhoneNumberInfo
{
public:
    struct Fields
    {
        std::optional<QString> phoneNumber;
        std::optional<QString> requestStatus; // "pending" while under review
        std::optional<QString> faxNumber;
        std::optional<QString> faxRequestStatus; // "pending" while under review
        bool canRequestFax = false;
        bool isOrgAdmin = false;
        bool phoneNumberYearlyEnabled = false; // a yearly billing interval may be chosen

        bool operator==(const Fields &other) const = default;
    };

    explicit RoomPhoneNumberInfo(Fields fields) : _fields(std::move(fields)) { }

    // Strict: a key present with a value of another kind (a number for a text, a text for a
    // flag, a request that is not an object) fails the whole record. Missing or null keys give
    // none and false.
    static RoomPhoneNumberInfo fromJson(const QJsonObject &json);

    const std::optional<QString> &phoneNumber() const { return _fields.phoneNumber; }
    const std::optional<QString> &requestStatus() const { return _fields.requestStatus; }
    const std::optional<QString> &faxNumber() const { return _fields.faxNumber; }
    const std::optional<QString> &faxRequestStatus() const { return _fields.faxRequestStatus; }
    bool canRequestFax() const { return _fields.canRequestFax; }
    bool isOrgAdmin() const { return _fields.isOrgAdmin; }
    bool phoneNumberYearlyEnabled() const { return _fields.phoneNumberYearlyEnabled; }

    // A request under review; any other state (a rejected one, say) counts as none.
    bool isPending() const;
    bool isFaxPending() const;

    bool operator==(const RoomPhoneNumberInfo &other) const = default;

private:
    Fields _fields;
};
