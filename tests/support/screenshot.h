#pragma once

#include "theme/app_theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <QtDebug>

// The application's theme, as the app applies it at start, for as long as the fixture lives;
// the plain look comes back afterwards so that other test classes see what they expect.
class ThemeFixture
{
public:
    ThemeFixture()
        : _font(QApplication::font()),
          _palette(QApplication::palette()),
          _styleSheet(qApp->styleSheet())
    {
        applyAppTheme(*qApp);
    }

    ~ThemeFixture()
    {
        qApp->setStyleSheet(_styleSheet);
        QApplication::setPalette(_palette);
        QApplication::setPalette(_palette, "QComboBox");
        QApplication::setFont(_font);
    }

    ThemeFixture(const ThemeFixture &) = delete;
    ThemeFixture &operator=(const ThemeFixture &) = delete;

private:
    QFont _font;
    QPalette _palette;
    QString _styleSheet;
};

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
    // Layouts asked for by the last changes are applied before the picture is taken.
    QCoreApplication::processEvents();
    if (!widget->grab().save(path))
        return QString();
    qInfo().noquote() << "screenshot:" << path;
    return path;
}

// Whether a user text has no Latin letter in it: our texts for the user are Japanese, and a
// Latin word in them is a technical text that got through.
inline bool isJapaneseOnly(const QString &text)
{
    for (const QChar c : text) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return false;
    }
    return true;
}
