/*
 * Echoes each entry to standard error at once and queues a timestamped copy for one writer thread,
 * which drains the queue in batches into the current log file and rotates it to a single older
 * generation. The counters _enqueued and _written, shared under one mutex, let
 * waitForPendingWrites and readAll wait for exactly the entries logged before them.
 */
#include "utils/debug_logger.h"

#include "utils/internal_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <QPromise>

#include <qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace {

void writeConsole(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

// Creates the folder and the file when missing; opening in append mode never truncates an existing
// log, and the file is closed again on return.
bool ensureFile(const QString &path, QString *error)
{
    QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *error = QStringLiteral("cannot create directory %1").arg(info.absolutePath());
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::Append)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

DebugLogger &DebugLogger::instance()
{
    static DebugLogger *logger = new DebugLogger; // lives to the end of the process
    return *logger;
}

// The writer thread starts here; _writer is declared last, so every member it touches is built
// before it runs.
DebugLogger::DebugLogger() : _writer([this] { _writerLoop(); }) { }

DebugLogger::~DebugLogger()
{
    {
        std::lock_guard lock(_mutex);
        // Set under the mutex so the writer's wait predicate cannot miss it; the writer still
        // drains the queue before it returns.
        _stopping = true;
    }
    _wake.notify_all();
    if (_writer.joinable())
        _writer.join();
}

void DebugLogger::init()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty()) {
        writeConsole("DebugLogger init failed: no application data folder\n");
        std::lock_guard lock(_mutex);
        _fileEnabled = false;
        return;
    }
    initAt(base + QStringLiteral("/logs"));
}

void DebugLogger::initAt(const QString &logDirectory)
{
    // Entries already queued go to the old file before the path changes.
    waitForPendingWrites();
    const QString current = logDirectory + QStringLiteral("/tamsel_sip.log");
    QString error;
    const bool ok = QDir().mkpath(logDirectory) && ensureFile(current, &error);
    // When mkpath fails, the && skips ensureFile, which leaves the error empty.
    if (!ok && error.isEmpty())
        error = QStringLiteral("cannot create directory %1").arg(logDirectory);

    std::lock_guard lock(_mutex);
    _fileEnabled = ok;
    _currentPath = ok ? current : QString();
    _previousPath = ok ? current + QStringLiteral(".1") : QString();
    if (!ok)
        writeConsole("DebugLogger init failed: " + error.toUtf8() + '\n');
}

QString DebugLogger::timestampNow()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = std::time_t(micros / 1'000'000);
    const int fraction = int(micros % 1'000'000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                     local.tm_hour, local.tm_min, local.tm_sec, fraction / 1000);
    QString text = QString::fromLatin1(buffer, length);
    // Milliseconds always, microseconds only when nonzero: a fraction of 123456 gives .123456, one
    // of 123000 gives .123.
    if (fraction % 1000 != 0)
        text += QStringLiteral("%1").arg(fraction % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

QByteArray DebugLogger::formatEntry(const QString &timestamp, const QString &message,
                                    const QString &error, const QString &stackTrace)
{
    QByteArray entry;
    // Three bytes per UTF-16 unit covers UTF-8's worst case; the rest is room for the tag and
    // separators.
    entry.reserve(timestamp.size() + message.size() * 3 + 24);
    entry += timestamp.toUtf8();
    entry += " [";
    entry += tag;
    entry += "] ";
    entry += message.toUtf8();
    // Null, not empty, means absent: an empty error still adds the ERROR marker.
    if (!error.isNull()) {
        entry += "  ERROR: ";
        entry += error.toUtf8();
    }
    if (!stackTrace.isNull()) {
        entry += '\n';
        entry += stackTrace.toUtf8();
    }
    entry += '\n';
    return entry;
}

void DebugLogger::log(const QString &message, const QString &error, const QString &stackTrace)
{
    QByteArray console = message.toUtf8();
    if (!error.isNull())
        console += "  ERROR: " + error.toUtf8();
    if (!stackTrace.isNull())
        console += '\n' + stackTrace.toUtf8();
    console += '\n';
    // The console copy carries no timestamp or tag and is written even when file logging is off.
    writeConsole(console);

    {
        std::lock_guard lock(_mutex);
        if (!_fileEnabled)
            return;
    }
    QByteArray entry = formatEntry(timestampNow(), message, error, stackTrace);
    {
        std::lock_guard lock(_mutex);
        // Sequences start at 1 and rise in queue order; _written is compared against them.
        _queue.push_back({++_enqueued, std::move(entry)});
    }
    _wake.notify_one();
}

void DebugLogger::_writerLoop()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stopping || !_queue.empty(); });
        // Stops only once the queue is empty, so entries queued before shutdown are still written.
        if (_queue.empty() && _stopping)
            return;
        std::deque<Pending> batch;
        batch.swap(_queue);
        // The path is read per batch, so a re-target applies from the next batch on; the disk work
        // runs unlocked so log() can keep queuing.
        const QString path = _currentPath;
        lock.unlock();
        _appendBatch(path, batch);
        lock.lock();
        // The batch is never empty here, and its last entry carries its highest sequence.
        _written = batch.back().sequence;
        _drainedCondition.notify_all();
        _releaseWaiters();
    }
}

// Runs on the writer thread only. The file stays open between entries; it is looked up again
// at each batch so that a file deleted while the app runs is recreated.
void DebugLogger::_appendBatch(const QString &path, const std::deque<Pending> &batch)
{
    // An empty path means file logging is off; the batch is dropped yet still counted as written.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!_file || _file->fileName() != path || !info.exists())
        _openFile(path);
    else
        _fileSize = info.size();
    for (const Pending &pending : batch) {
        // Checked before each entry, so a file may pass the limit by one entry: at 4,194,000 bytes
        // a 500-byte entry is written and the next one rotates.
        _rotateIfNeeded(path);
        if (!_file || !_file->isOpen()) {
            writeConsole("DebugLogger write failed: log file is not open\n");
            continue;
        }
        if (_file->write(pending.entry) != pending.entry.size() || !_file->flush())
            writeConsole("DebugLogger write failed: " + _file->errorString().toUtf8() + '\n');
        _fileSize += pending.entry.size();
    }
}

void DebugLogger::_openFile(const QString &path)
{
    QString ignored;
    ensureFile(path, &ignored);
    _file = std::make_unique<QFile>(path);
    if (!_file->open(QIODevice::Append)) {
        writeConsole("DebugLogger write failed: " + _file->errorString().toUtf8() + '\n');
        _fileSize = 0;
        return;
    }
    // The log names numbers and accounts: it is the owner's alone.
    _file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    _fileSize = _file->size();
}

void DebugLogger::_rotateIfNeeded(const QString &path)
{
    if (_fileSize < sizeLimit)
        return;
    // Failures here are ignored: the entry then goes to the file as it stands.
    _file.reset();
    const QString previous = path + QStringLiteral(".1");
    // Only one older generation is kept: the existing .1 is deleted first.
    QFile::remove(previous);
    QFile::rename(path, previous);
    _openFile(path);
}

void DebugLogger::waitForPendingWrites()
{
    std::unique_lock lock(_mutex);
    // Only entries queued before this call are waited for; later ones do not extend the wait.
    const quint64 target = _enqueued;
    _drainedCondition.wait(lock, [&] { return _written >= target; });
}

// Called with the mutex held.
void DebugLogger::_releaseWaiters()
{
    auto reached = [this](const Waiter &waiter) { return waiter.sequence <= _written; };
    for (Waiter &waiter : _waiters) {
        if (reached(waiter))
            waiter.promise->finish();
    }
    _waiters.erase(std::remove_if(_waiters.begin(), _waiters.end(), reached), _waiters.end());
}

QCoro::Task<QString> DebugLogger::readAll()
{
    std::optional<QFuture<void>> pending;
    {
        std::lock_guard lock(_mutex);
        // A waiter is registered only when the writer is behind; its target is the newest entry
        // queued now.
        if (_written < _enqueued) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            pending = promise->future();
            _waiters.push_back({_enqueued, std::move(promise)});
        }
    }
    if (pending)
        co_await *pending;
    QString previous, current;
    {
        std::lock_guard lock(_mutex);
        if (!_fileEnabled)
            co_return QString();
        previous = _previousPath;
        current = _currentPath;
    }
    QString text;
    // Older generation first, so the text reads oldest to newest; a missing file is skipped, an
    // existing unreadable one throws.
    const QStringList paths{previous, current};
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly))
            throw InternalError("cannot read " + path + ": " + file.errorString());
        text += QString::fromUtf8(file.readAll());
    }
    co_return text;
}

QString DebugLogger::currentFilePath() const
{
    std::lock_guard lock(_mutex);
    return _currentPath;
}

QString DebugLogger::previousFilePath() const
{
    std::lock_guard lock(_mutex);
    return _previousPath;
}

bool DebugLogger::isFileLoggingEnabled() const
{
    std::lock_guard lock(_mutex);
    return _fileEnabled;
}
