#pragma once

#include "theme/custom_colors.h"
#include "theme/palette.h"

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;

// The application's look: colours, radii and text sizes, applied once to the whole application.
// Sizes are logical pixels, as the screens give them, whatever the screen's dots per inch.
struct AppTheme
{
    QColor navy = Palette::navy;
    QColor red = Palette::red;
    QColor beige = Palette::beige;
    QColor surface{Qt::white};
    QColor bodyLarge = Palette::bodyLarge;
    QColor body = Palette::body;
    int textFieldRadius = 30;
    int dialogRadius = 16;
    int buttonRadius = 16;
    int appBarTitleSize = 18;
    int dialogTitleSize = 18;
    int dialogContentSize = 14;
    int buttonTextSize = 16;
    // The size of text that no screen sizes itself.
    int bodyTextSize = 14;
    CustomColors customColors;

    QString styleSheet() const;
    // The application's face at `pixelSize` logical pixels.
    QFont font(int pixelSize, QFont::Weight weight = QFont::Normal) const;
    // A style-sheet declaration of a text size, e.g. "font-size: 14px;".
    static QString fontSizeRule(int pixelSize);
};

const AppTheme &appTheme();
// The palette, the font and the style sheet.
void applyAppTheme(QApplication &application);
// The two halves of it. The start sets the style sheet once its first screen is built: set
// earlier, every widget of that screen would be styled again each time it is placed.
void applyAppPalette(QApplication &application);
void applyAppStyleSheet(QApplication &application);
