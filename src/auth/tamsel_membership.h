#pragma once

#include "auth/credit.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in user's organisation record, as GET "/api/me/organization" answers it.
class TamselMembership
{
public:
    // Fails (std::runtime_error) when a value has another JSON type than its field expects.
    static TamselMembership fromJson(const QJsonObject &json);

    bool belongsToOrganization() const { return _belongsToOrganization; }
    std::optional<qint64> organizationId() const { return _organizationId; }
    std::optional<QString> organizationName() const { return _organizationName; }
    std::optional<QString> userName() const { return _userName; }
    std::optional<QString> userGroupName() const { return _userGroupName; }
    const Credit &credit() const { return _credit; }

private:
    bool _belongsToOrganization = false;
    std::optional<qint64> _organizationId;
    std::optional<QString> _organizationName;
    std::optional<QString> _userName;
    std::optional<QString> _userGroupName;
    Credit _credit;
};
