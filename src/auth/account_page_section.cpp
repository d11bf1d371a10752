/*
 * Implements the shared base of the account page's cards. The constructor only names the frame.
 * card() adds a style sheet keyed to that name, a shadow and the vertical layout that columnLayout
 * and addRow later use. The requestOnClick overloads turn a button's or a row's click into the
 * requested signal, with the action and an empty value. The static helpers make the labels,
 * dividers, rows and text buttons the section builders share.
 */
#include "auth/account_page_section.h"

#include "theme/app_theme.h"
#include "widgets/clickable_row.h"
#include "widgets/icon_label.h"
#include "widgets/wrapped_label.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

AccountPageSection::AccountPageSection(const QString &name, QWidget *parent) : QFrame(parent)
{
    setObjectName(name);
}

AccountPageSection *AccountPageSection::card(const QString &name, const QMargins &margins,
                                             QWidget *parent)
{
    auto *section = new AccountPageSection(name, parent);
    // The "#name" selector confines the white background and rounded corners to this frame; child
    // widgets do not pick them up.
    section->setStyleSheet(
            QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(name));
    // Parented to the section; a colour alpha of 24 out of 255 keeps the shadow faint.
    auto *shadow = new QGraphicsDropShadowEffect(section);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 24));
    section->setGraphicsEffect(shadow);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(margins);
    return section;
}

void AccountPageSection::request(AccountPageAction action, const QVariant &value)
{
    Q_EMIT requested(action, value);
}

void AccountPageSection::requestOnClick(QAbstractButton *button, AccountPageAction action)
{
    // With the section as context, the connection ends when the section is destroyed. The request
    // carries an empty QVariant.
    connect(button, &QAbstractButton::clicked, this, [this, action] { request(action); });
}

void AccountPageSection::requestOnClick(ClickableRow *row, AccountPageAction action)
{
    connect(row, &ClickableRow::clicked, this, [this, action] { request(action); });
}

QVBoxLayout *AccountPageSection::columnLayout() const
{
    // Only sections made by card() have a QVBoxLayout. For any other section the cast yields null.
    return qobject_cast<QVBoxLayout *>(layout());
}

QHBoxLayout *AccountPageSection::addRow(int spacing) const
{
    auto *row = new QHBoxLayout;
    // A negative spacing, as in the default −1, keeps the style's spacing; 0 is applied as given.
    if (spacing >= 0)
        row->setSpacing(spacing);
    columnLayout()->addLayout(row);
    return row;
}

QHBoxLayout *AccountPageSection::bareRow(QWidget *owner, int spacing)
{
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0)
        row->setSpacing(spacing);
    return row;
}

QLabel *AccountPageSection::label(const QString &name, const QString &text, QWidget *parent)
{
    // A WrappedLabel, handed back as a plain QLabel.
    auto *l = new WrappedLabel(text, parent);
    l->setObjectName(name);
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
    // Text beside icon, so with no icon set only the text shows.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; padding: 6px 8px; }")
                    .arg(color.name()));
    return button;
}

void AccountPageSection::useBodyColour(QLabel *label)
{
    // Replaces any style sheet the label already had.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
}
