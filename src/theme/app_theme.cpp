/*
 * Holds the one AppTheme and puts it on the application in two parts. applyAppPalette sets the
 * palette, a separate palette for combo boxes and the default font. applyAppStyleSheet sets a
 * style sheet built from the theme's colours and sizes. applyAppTheme does both, palette first.
 * The theme is a function-local static of the struct's default values, so every caller reads the
 * same instance.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QPalette>

const AppTheme &appTheme()
{
    // Built on first use from the struct's member defaults.
    static const AppTheme theme;
    return theme;
}

QFont AppTheme::font(int pixelSize, QFont::Weight weight) const
{
    // Japanese text needs the CJK faces; the emoji face fills in pictographs.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    // setFamilies sets the lookup order: the CJK face first, then the emoji face for characters it
    // lacks.
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QString AppTheme::fontSizeRule(int pixelSize)
{
    return QStringLiteral("font-size: %1px;").arg(pixelSize);
}

QString AppTheme::styleSheet() const
{
    // The first .arg() below fills %1 with beige and %2 with navy. Each later single .arg() fills
    // the lowest placeholder still left, so their order must match %3 through %11.
    const QString navyName = navy.name();
    QColor disabled = navy;
    // Disabled buttons use navy at 40% alpha. QColor::HexArgb keeps that alpha in the "#AARRGGBB"
    // name given for %8.
    disabled.setAlphaF(0.4);
    // Text fields on the white of a dialog are filled with the page colour, or they would not
    // be seen.
    return QStringLiteral(R"(
QWidget#OverlayHost, QStackedWidget { background: %1; }
QLabel[role="appBarTitle"] { color: %2; font-size: %3px; font-weight: bold; }
QLabel[role="titleLarge"] { color: %2; font-weight: bold; }
QLineEdit, QTextEdit, QPlainTextEdit {
    background: white; border: none; border-radius: %4px; padding: 8px 16px; color: %5;
}
QPushButton {
    background: %2; color: white; font-size: %6px; font-weight: bold;
    border: none; border-radius: %7px; padding: 10px 20px;
}
QPushButton:disabled { background: %8; color: white; }
QPushButton[flat="true"] { background: transparent; color: %2; }
QWidget[role="dialog"] { background: white; border-radius: %9px; }
QWidget[role="dialog"] QLineEdit { background: %1; }
QLabel[role="dialogTitle"] { color: %2; font-size: %10px; font-weight: bold; }
QLabel[role="dialogContent"] { color: %5; font-size: %11px; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: rgba(0, 0, 0, 0.28); border-radius: 2px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)")
            .arg(beige.name(), navyName)
            .arg(appBarTitleSize)
            .arg(textFieldRadius)
            .arg(bodyLarge.name())
            .arg(buttonTextSize)
            .arg(buttonRadius)
            .arg(disabled.name(QColor::HexArgb))
            .arg(dialogRadius)
            .arg(dialogTitleSize)
            .arg(dialogContentSize);
}

void applyAppTheme(QApplication &application)
{
    applyAppPalette(application);
    applyAppStyleSheet(application);
}

void applyAppPalette(QApplication &application)
{
    const AppTheme &theme = appTheme();
    QPalette palette = application.palette();
    palette.setColor(QPalette::Window, theme.beige);
    palette.setColor(QPalette::Base, theme.surface);
    palette.setColor(QPalette::WindowText, theme.bodyLarge);
    palette.setColor(QPalette::Text, theme.bodyLarge);
    palette.setColor(QPalette::Button, theme.navy);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, theme.navy);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    application.setPalette(palette);
    // Buttons are navy with white text; a closed combo box is a field, not a button, so it
    // takes the field colours (the style paints it with the button roles).
    QPalette comboPalette = palette;
    comboPalette.setColor(QPalette::Button, theme.surface);
    comboPalette.setColor(QPalette::ButtonText, theme.bodyLarge);
    // This palette applies only to QComboBox and its subclasses, overriding the application
    // palette set just above.
    application.setPalette(comboPalette, "QComboBox");
    // The default font is the theme's face at bodyTextSize.
    application.setFont(theme.font(theme.bodyTextSize));
}

void applyAppStyleSheet(QApplication &application)
{
    // The sheet is rebuilt from the theme on each call.
    application.setStyleSheet(appTheme().styleSheet());
}
