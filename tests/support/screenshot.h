#pragma once

#include "theme/app_theme.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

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
        QApplication::setFont(_font);
    }

    ThemeFixture(const ThemeFixture &) = delete;
    ThemeFixture &operator=(const ThemeFixture &) = delete;

private:
    QFont _font;
    QPalette _palette;
    QString _styleSheet;
};

// Saves a picture of `widget` as "<name>.png" under the test's own folder (screenshots/), for
// the developer to look at; answers the file's path, empty when it could not be written.
inline QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("TAMSEL_TEST_HOME", QDir::tempPath())
            + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path) ? path : QString();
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
