#pragma once

#include <QString>

#include <qcorotask.h>

class HubHttp;

// The hub's feedback threads: the user's reports and the support team's answers.
class FeedbackThreadService
{
public:
    // How many thread replies the signed-in user has not read. Never fails: any trouble
    // gives 0 and a log line.
    static QCoro::Task<int> unreadCount();

private:
    static HubHttp &_http();
    // Writes "feedback-thread: " followed by the line to the debug log.
    static void _log(const QString &line);
};
