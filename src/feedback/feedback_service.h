#pragma once

#include "utils/picked_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

class HubHttp;

// Sends the feedback form to the hub: one multipart POST to /api/feedback.
class FeedbackService
{
public:
    static constexpr int maxScreenshots = 3;

    // Fields in the hub's order: "message" (always), "category", "debug_log", "device_info",
    // "app_version" (each only when not empty), "platform" "macos", "flavor" (when not empty),
    // then the first three screenshots as "screenshots[]". Completes when the hub answers 200
    // or 201; otherwise fails with a std::runtime_error whose text is a user message.
    static QCoro::Task<> submit(QString message, QString category, QString debugLog,
                                std::optional<QString> deviceInfo, QString appVersion,
                                QString flavor, QList<PickedFile> screenshots);

    // The media type of a screenshot by its name, compared in lower case.
    static QString imageContentType(const QString &fileName);
    // The user message for a refusal: the first validation message of a 422, the body's
    // "message", or a fixed text by status.
    static QString refusalMessage(int status, const QByteArray &body);

private:
    static HubHttp &_http();
};
