#pragma once

#include "update/app_version_status.h"

#include <QObject>

class AppVersionService;

// The last version status that a check published; it starts unknown. Only
// AppVersionService::check writes it, and every publication is heard, also a repeated one.
class AppVersionNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const AppVersionStatus &value() const { return _value; }

Q_SIGNALS:
    void changed(const AppVersionStatus &status);

private:
    friend class AppVersionService;
    void _publish(const AppVersionStatus &status)
    {
        _value = status;
        Q_EMIT changed(_value);
    }

    AppVersionStatus _value = AppVersionStatus::unknown();
};
