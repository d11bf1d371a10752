#pragma once

#include <QDir>
#include <QString>
#include <QWidget>
#include <QtDebug>

// Saves a picture of `widget` as "<name>.png" for the developer to look at: in
// TAMSEL_SCREENSHOT_DIR when set, otherwise in "screenshots" under the test's own folder.
// Answers the file's path, or an empty text when it could not be written.
inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    QString folder = qEnvironmentVariable("TAMSEL_SCREENSHOT_DIR");
    if (folder.isEmpty())
        folder = qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath())
                + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->grab().save(path))
        return QString();
    qInfo().noquote() << "screenshot:" << path;
    return path;
}
