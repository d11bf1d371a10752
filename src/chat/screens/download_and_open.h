#pragma once

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <functional>

class QWidget;

// Fetches a file into the private download folder under `name` and opens it with its default
// application; where none opens it, a save-as dialog takes its place. A name that cannot be a
// plain file name fails before anything is fetched. A failure is logged as `failureLine` and
// shown on `screen` while it is still there.
QCoro::Task<> downloadAndOpen(QWidget *screen, QString name,
                              std::function<QCoro::Task<QByteArray>()> fetch, QString failureLine);
