#include "support/peer_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace PeerProcess {

QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name,
                                              {QStringLiteral("/usr/sbin"),
                                               QStringLiteral("/usr/local/sbin"),
                                               QStringLiteral("/sbin")});
    return path;
}

bool start(QProcess &process, const QString &program, const QStringList &arguments,
           const QString &folder, const QString &logName, QString &problem)
{
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.setStandardOutputFile(QDir(folder).filePath(logName));
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        problem = QFileInfo(program).fileName() + QStringLiteral(" did not start: ")
                + process.errorString();
        return false;
    }
    return true;
}

Launch waitUntilReady(const QProcess &process, int timeoutMs, int pollMs,
                      const std::function<bool()> &ready)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        if (process.state() != QProcess::Running)
            return Launch::stoppedAtOnce;
        if (ready())
            return Launch::running;
        QThread::msleep(pollMs);
    }
    return Launch::failed;
}

bool launchOnFreshPorts(const std::function<Launch()> &launch, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const Launch launched = launch();
        if (launched != Launch::stoppedAtOnce)
            return launched == Launch::running;
    }
    return false;
}

void stop(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace PeerProcess
