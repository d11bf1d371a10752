#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

// Saves a picture of the widget as <name>.png in the test's screenshot folder, for a person to
// look at; false when it cannot be written.
inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath())
            + QStringLiteral("/screenshots");
    if (!QDir().mkpath(folder))
        return false;
    // Layouts asked for by the last changes are applied before the picture is taken.
    QCoreApplication::processEvents();
    const QPixmap picture = widget->grab();
    return !picture.isNull() && picture.save(folder + QLatin1Char('/') + name + ".png");
}
