#include "theme/app_theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

const AppTheme &appTheme()
{
    static const AppTheme theme;
    return theme;
}

QString AppTheme::styleSheet() const
{
    const QString navyName = navy.name();
    QColor disabled = navy;
    disabled.setAlphaF(0.4);
    return QStringLiteral(R"(
QWidget#OverlayHost, QStackedWidget { background: %1; }
QLabel[role="appBarTitle"] { color: %2; font-size: %3pt; font-weight: bold; }
QLabel[role="titleLarge"] { color: %2; font-weight: bold; }
QLineEdit, QTextEdit, QPlainTextEdit {
    background: white; border: none; border-radius: %4px; padding: 8px 16px; color: %5;
}
QPushButton {
    background: %2; color: white; font-size: %6pt; font-weight: bold;
    border: none; border-radius: %7px; padding: 10px 20px;
}
QPushButton:disabled { background: %8; color: white; }
QPushButton[flat="true"] { background: transparent; color: %2; }
QWidget[role="dialog"] { background: white; border-radius: %9px; }
QLabel[role="dialogTitle"] { color: %2; font-size: %10pt; font-weight: bold; }
QLabel[role="dialogContent"] { color: %5; font-size: %11pt; }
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

    // Japanese text needs the CJK faces; the emoji face fills in pictographs.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setFamilies({QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Noto Color Emoji")});
    font.setPointSize(11);
    application.setFont(font);
    application.setStyleSheet(theme.styleSheet());
}
