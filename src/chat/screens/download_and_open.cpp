#include "chat/screens/download_and_open.h"

#include "utils/debug_logger.h"
#include "utils/download_folder.h"
#include "utils/error_text.h"
#include "utils/local_file_actions.h"
#include "utils/utf8_text.h"
#include "utils/worker_task.h"
#include "widgets/app_message.h"

#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <exception>

QCoro::Task<> downloadAndOpen(QWidget *screen, QString name,
                              std::function<QCoro::Task<QByteArray>()> fetch, QString failureLine)
{
    QPointer<QWidget> self(screen);
    QString savedPath;
    std::exception_ptr failure;
    try {
        if (!DownloadFolder::safeBaseName(name))
            throw DownloadError("unusable file name");
        const QByteArray bytes = co_await fetch();
        // Comparing with a file of the same name and writing tens of megabytes is for a worker
        // thread; the window goes on meanwhile. (The work is a named local: a temporary made in
        // the awaited expression is destroyed twice by this compiler.)
        std::function<QString()> store = [name, bytes] {
            return DownloadFolder::save(name, bytes);
        };
        savedPath = co_await onWorker<QString>(*QThreadPool::globalInstance(), std::move(store));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        DebugLogger::instance().log(failureLine, errorText(failure));
        if (self)
            showAppMessage(screen, utf8Text("ダウンロードに失敗しました"));
        co_return;
    }
    if (LocalFileActions::openWithDefaultApp(savedPath) || !self)
        co_return;
    co_await LocalFileActions::offerSaveAs(screen, savedPath);
}
