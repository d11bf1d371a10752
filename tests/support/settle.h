#pragma once

#include "support/fake_hub.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>

#include <optional>

// Waiting for what a step of the code under test awaits, in place of sleeping for a while.
namespace Settle {

constexpr int defaultTimeoutMs = 5000;

// Until `object` is gone. A closed dialog or a popped page is deleted later, after its answer
// was posted to the code awaiting it; the events posted until the deletion run once more, so
// that this code has resumed when the call returns. False on time-out.
[[nodiscard]] inline bool untilDeleted(QObject *object, int timeoutMs = defaultTimeoutMs)
{
    const QPointer<QObject> watched = object;
    const QDeadlineTimer deadline(timeoutMs);
    while (watched && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (watched)
        return false;
    QCoreApplication::processEvents();
    return true;
}

// The next request to `method path` that the hub sees after this call; none on time-out.
[[nodiscard]] inline std::optional<FakeHub::Request> nextRequest(FakeHub &hub,
                                                                 const QByteArray &method,
                                                                 const QString &path,
                                                                 int timeoutMs = defaultTimeoutMs)
{
    QSignalSpy seen(&hub, &FakeHub::requestSeen);
    const QDeadlineTimer deadline(timeoutMs);
    for (int checked = 0;;) {
        for (; checked < seen.size(); ++checked) {
            const auto request = seen.at(checked).at(0).value<FakeHub::Request>();
            if (request.method == method && request.path == path)
                return request;
        }
        if (deadline.hasExpired())
            break;
        seen.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    return std::nullopt;
}

} // namespace Settle
