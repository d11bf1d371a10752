#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The process plumbing of the SIP peers that tests start (kamailio, sipp): finding the program,
// starting it in a private folder, stopping it and reading what it wrote there.
namespace PeerProcess {

// The program's path, also when it lives in an sbin folder outside PATH; empty when it is not
// installed.
QString findProgram(const QString &name);

// Starts the program in the folder, with both output channels written to the folder's file
// logName; it ends with the test process, also when a test dies without cleaning up. False,
// with problem saying why, when it does not start within 5 s.
bool start(QProcess &process, const QString &program, const QStringList &arguments,
           const QString &folder, const QString &logName, QString &problem);

// Asks a running process to end, kills it after graceMs and waits for it.
void stop(QProcess &process, int graceMs);

// A file's text; empty when it cannot be read.
QString readFile(const QString &path);

} // namespace PeerProcess
