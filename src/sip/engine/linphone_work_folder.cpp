#include "sip/engine/linphone_work_folder.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace LinphoneWorkFolder {

namespace {

const QString prefix = QStringLiteral("tamsel-sip-");

// A folder of this user's only, not reached through a link.
bool isPrivateFolderOfThisUser(const QString &path, bool ownerOnly)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return !ownerOnly || (info.st_mode & 077) == 0;
}

// The runtime folder the desktop gives the user, when it is one that only the user can enter.
QString runtimeFolder()
{
    const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !isPrivateFolderOfThisUser(path, true))
        return QString();
    return QDir::cleanPath(path);
}

QString parentFolder()
{
    const QString runtime = runtimeFolder();
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // EPERM: a process of another user runs under that number.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

QString newFolderTemplate()
{
    return parentFolder() + QLatin1Char('/') + prefix + QString::number(qint64(::getpid()))
            + QStringLiteral("-XXXXXX");
}

QStringList removeLeftovers()
{
    static const QRegularExpression name(
            QStringLiteral("^tamsel-sip-([0-9]{1,10})-[A-Za-z0-9]{6}$"));
    QStringList parents{QDir::tempPath()};
    const QString runtime = runtimeFolder();
    if (!runtime.isEmpty() && runtime != parents.first())
        parents.prepend(runtime);
    QStringList removed;
    for (const QString &parent : parents) {
        const QStringList entries = QDir(parent).entryList(
                {prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &entry : entries) {
            const QRegularExpressionMatch match = name.match(entry);
            if (!match.hasMatch())
                continue;
            const qint64 pid = match.captured(1).toLongLong();
            const QString path = parent + QLatin1Char('/') + entry;
            if (pid == qint64(::getpid()) || processRuns(pid)
                || !isPrivateFolderOfThisUser(path, false))
                continue;
            // Links inside (the stack's plugins) are removed, never followed.
            if (QDir(path).removeRecursively())
                removed.append(path);
        }
    }
    return removed;
}

} // namespace LinphoneWorkFolder
