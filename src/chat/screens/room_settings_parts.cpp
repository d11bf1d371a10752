/*
 * Builds the widgets that the room settings cards are made of, each a new Qt object styled by a
 * stylesheet keyed on its object name, with colours from appTheme(). A card comes from card() or
 * lightCard(), gets its layout from column() and its first row from heading(), which combines
 * icon() and boldText(); editableCard() chains these three and adds an edit button when asked.
 * Every label passes through text(), so each one wraps and shows plain text. The functions share
 * no state: the parent passed in owns each widget, while the card frames are returned with no
 * parent.
 */
#include "chat/screens/room_settings_parts.h"

#include "theme/app_theme.h"
#include "utils/shown_text.h"
#include "widgets/wrapped_label.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace RoomSettingsParts {

namespace {
// Shared by both frames so that light and white cards have the same corners.
constexpr int cardRadius = 12;
} // namespace

QFrame *card(const QString &name)
{
    auto *frame = new QFrame;
    // The object name doubles as the stylesheet's ID selector, so only this frame gets the white
    // background; child widgets inside the card do not, unless they carry the same name.
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: %2px; }")
                                 .arg(name)
                                 .arg(cardRadius));
    return frame;
}

QFrame *lightCard(const QString &name)
{
    auto *frame = new QFrame;
    frame->setObjectName(name);
    // The fill is translucent white and the border is a faint navy, so the card lets the
    // background behind it show through.
    frame->setStyleSheet(QStringLiteral("#%1 { background: rgba(255, 255, 255, 0.55);"
                                        " border: 1px solid rgba(33, 58, 112, 0.12);"
                                        " border-radius: %2px; }")
                                 .arg(name)
                                 .arg(cardRadius));
    return frame;
}

// Takes the card as the layout's parent, which installs the column as the card's layout; calling
// it twice on one card would find the card already laid out.
QVBoxLayout *column(QFrame *card)
{
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    return layout;
}

QHBoxLayout *heading(LineIcon kind, const QString &name, const QString &title, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(icon(kind, appTheme().navy, 20, parent));
    // The stretch of 1 gives the title all the spare width, which pushes anything added after it,
    // such as the edit button, to the row's right end.
    row->addWidget(boldText(name, title, parent), 1);
    return row;
}

QLabel *text(const QString &name, const QString &text, QWidget *parent, int size)
{
    // Whatever a card is handed, from the hub or not, it lays out a few lines' worth of it.
    auto *label = new WrappedLabel(ShownText::paragraph(text), parent);
    label->setObjectName(name);
    // Plain text keeps any markup inside a hub-supplied string from being interpreted.
    label->setTextFormat(Qt::PlainText);
    // Only a positive size changes the font, so 0 or a negative size keeps the label's default
    // point size.
    if (size > 0) {
        QFont font = label->font();
        font.setPointSize(size);
        label->setFont(font);
    }
    return label;
}

QLabel *boldText(const QString &name, const QString &text, QWidget *parent, int size)
{
    // Built on text(), so a bold label wraps and is prepared the same way as a plain one.
    QLabel *label = RoomSettingsParts::text(name, text, parent, size);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().bodyLarge.name()));
    return label;
}

QLabel *note(const QString &name, const QString &text, QWidget *parent)
{
    QLabel *label = RoomSettingsParts::text(name, text, parent, 9);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    return label;
}

QLabel *icon(LineIcon icon, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(lineIconPixmap(icon, color, size));
    // The fixed size stops layouts from stretching the icon's label beyond its pixmap.
    label->setFixedSize(size, size);
    return label;
}

QToolButton *textButton(const QString &name, const QString &text, const QColor &color,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; padding: 6px 8px; }"
                           "QToolButton:disabled { color: %2; }")
                    .arg(color.name(), appTheme().body.name()));
    return button;
}

QString filledButtonStyle()
{
    QColor faded = appTheme().navy;
    // 40% opacity navy for the disabled state. It is written as #AARRGGBB, so the alpha survives
    // in the stylesheet.
    faded.setAlphaF(0.4);
    return QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                          " border-radius: 18px; font-size: 11pt; font-weight: bold;"
                          " padding: 8px 18px; }"
                          "QPushButton:disabled { background: %2; }")
            .arg(appTheme().navy.name(), faded.name(QColor::HexArgb));
}

QPushButton *filledButton(const QString &name, const QString &label, LineIcon icon, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setIcon(lineIcon(icon, Qt::white, 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(filledButtonStyle());
    return button;
}

QPushButton *outlinedButton(const QString &name, const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    QColor faded = appTheme().navy;
    faded.setAlphaF(0.4);
    button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1;"
                                         " border: 1px solid %1; border-radius: 18px;"
                                         " font-size: 11pt; font-weight: normal;"
                                         " padding: 8px 12px; }"
                                         "QPushButton:disabled { color: %2; border-color: %2; }")
                                  .arg(appTheme().navy.name(), faded.name(QColor::HexArgb)));
    return button;
}

QToolButton *iconButton(const QString &name, LineIcon icon, const QColor &color,
                        const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(lineIcon(icon, color, 18));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; }"));
    return button;
}

EditableCard editableCard(const QString &name, LineIcon icon, const QString &title,
                          const QString &editName, bool editable)
{
    QFrame *frame = card(name);
    QVBoxLayout *layout = column(frame);
    // The title label is named after the card, so a card named "hoursCard" gets "hoursCardTitle".
    QHBoxLayout *row = heading(icon, name + QStringLiteral("Title"), title, frame);
    QToolButton *edit = nullptr;
    // Without the edit button the function adds nothing more, and the owner-only note is left for
    // the caller to append after the card's lines.
    if (editable) {
        edit = textButton(editName, QStringLiteral("編集"), appTheme().navy, frame);
        edit->setIcon(lineIcon(LineIcon::pencil, appTheme().navy, 16));
        row->addWidget(edit);
    }
    layout->addLayout(row);
    return {frame, layout, edit};
}

QLabel *ownerOnlyNote(QWidget *parent)
{
    return note(QStringLiteral("ownerOnlyNote"),
                QStringLiteral("編集はルームのオーナーのみ可能です。"), parent);
}

QAbstractButton *switchButton(const QString &name, bool checked, QWidget *parent)
{
    // A styled QCheckBox serves as the switch; callers see it only as a QAbstractButton.
    auto *toggle = new QCheckBox(parent);
    toggle->setObjectName(name);
    toggle->setChecked(checked);
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; }"));
    return toggle;
}

QString fieldStyle()
{
    return QStringLiteral("QLineEdit, QPlainTextEdit { background: white; border: 1px solid"
                          " #C8C8C8; border-radius: 8px; padding: 6px 8px; }"
                          "QLineEdit:focus, QPlainTextEdit:focus { border-color: %1; }")
            .arg(appTheme().navy.name());
}

QString breakableAnywhere(const QString &text)
{
    // A zero-width space after each character lets the line break there; nothing shows.
    QString result;
    // At most one extra character per input character, so twice the size is always enough.
    result.reserve(text.size() * 2);
    for (const QChar c : text) {
        result.append(c);
        // No break mark goes between the two halves of a surrogate pair, so a character outside
        // the BMP stays whole. For "ab" the result is a, ZWSP, b, ZWSP.
        if (!c.isHighSurrogate())
            result.append(QChar(0x200B));
    }
    return result;
}

} // namespace RoomSettingsParts
