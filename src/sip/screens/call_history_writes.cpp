#include "sip/screens/call_history_writes.h"

#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_message.h"

#include <QPointer>
#include <QWidget>

namespace {

QCoro::Task<> reportFailure(QPointer<QWidget> screen, QCoro::Task<QList<CallHistoryEntry>> write)
{
    const TaskOutcome<QList<CallHistoryEntry>> outcome = co_await outcomeOf(std::move(write));
    if (!outcome.failure)
        co_return;
    DebugLogger::instance().log(QString::fromUtf8("CallHistory: 通話履歴を保存できませんでした"),
                                errorText(outcome.failure));
    if (screen)
        showAppMessage(screen,
                       QString::fromUtf8("通話履歴を保存できませんでした: ")
                               + userFacingError(outcome.failure));
}

} // namespace

void writeCallHistory(QWidget *screen, QCoro::Task<QList<CallHistoryEntry>> write)
{
    runUnawaited(reportFailure(QPointer<QWidget>(screen), std::move(write)));
}
