#include "auth/account_page_section.h"

#include "theme/app_theme.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QToolButton>

AccountPageSection::AccountPageSection(const QString &name, QWidget *parent) : QFrame(parent)
{
    setObjectName(name);
}

void AccountPageSection::useCardLook()
{
    setStyleSheet(
            QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(objectName()));
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 24));
    setGraphicsEffect(shadow);
}

QLabel *AccountPageSection::label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

QLabel *AccountPageSection::iconLabel(LineIcon icon, const QColor &color, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(lineIconPixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

QFrame *AccountPageSection::divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E6E6E6;"));
    return line;
}

QToolButton *AccountPageSection::textButton(const QString &name, const QString &text,
                                            const QColor &color, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; padding: 6px 8px; }")
                    .arg(color.name()));
    return button;
}

void AccountPageSection::useBodyColour(QLabel *label)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
}
