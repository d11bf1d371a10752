#pragma once

#include <QFile>
#include <QObject>
#include <QPromise>
#include <QString>

#include <qcorotask.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The application's one log. Every entry is echoed to the debug console at once and appended
// to "logs/tamsel_sip.log" under the application data folder by a background writer, so that
// log() never waits on the disk. The file rotates to "tamsel_sip.log.1" at 4 MiB.
class DebugLogger : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 sizeLimit = 4'194'304;
    static constexpr const char *tag = "TamselSIP";

    static DebugLogger &instance();

    // Prepares the log folder and the current file. On failure file logging stays off for the
    // run ("DebugLogger init failed: ..." on the console). Calling it again re-targets the
    // logger, which tests use to point it at a folder of their own.
    void init();
    void initAt(const QString &logDirectory);

    // A null error or stack trace means none was given.
    void log(const QString &message, const QString &error = QString(),
             const QString &stackTrace = QString());

    // The previous generation followed by the current file, once every entry logged before the
    // call is on disk. Empty when file logging is off.
    QCoro::Task<QString> readAll();

    // Blocks until every entry queued so far is on disk (used at exit and by benchmarks).
    void waitForPendingWrites();

    QString currentFilePath() const;
    QString previousFilePath() const;
    bool isFileLoggingEnabled() const;

    // The entry exactly as it is written to the file, timestamp included.
    static QByteArray formatEntry(const QString &timestamp, const QString &message,
                                  const QString &error, const QString &stackTrace);
    static QString timestampNow();

private:
    DebugLogger();
    ~DebugLogger() override;

    struct Pending
    {
        quint64 sequence;
        QByteArray entry;
    };

    struct Waiter
    {
        quint64 sequence;
        std::shared_ptr<QPromise<void>> promise;
    };

    void _writerLoop();
    void _releaseWaiters();
    void _appendBatch(const QString &path, const std::deque<Pending> &batch);
    void _openFile(const QString &path);
    void _rotateIfNeeded(const QString &path);

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _drainedCondition;
    std::deque<Pending> _queue;
    quint64 _enqueued = 0;
    quint64 _written = 0;
    bool _stopping = false;
    bool _fileEnabled = false;
    std::vector<Waiter> _waiters;
    QString _currentPath;
    QString _previousPath;
    // Writer thread only.
    std::unique_ptr<QFile> _file;
    qint64 _fileSize = 0;
    std::thread _writer;
};
