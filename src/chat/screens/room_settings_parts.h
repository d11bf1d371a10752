#pragma once

#include "widgets/line_icon.h"

#include <QColor>
#include <QString>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QPushButton;
class QToolButton;
class QWidget;

// The pieces the room settings cards are built from, so that every card looks the same.
namespace RoomSettingsParts {

// The card frame: a white box with rounded corners, the full width of the column.
QFrame *card(const QString &name);
// The lighter frame of the notification cards.
QFrame *lightCard(const QString &name);

// The column of a card's content, with the cards' margins.
QVBoxLayout *column(QFrame *card);
// A card's heading: its icon and its bold title.
QHBoxLayout *heading(LineIcon kind, const QString &name, const QString &title, QWidget *parent);

// A wrapping label; `size` in points, 0 for the default.
QLabel *text(const QString &name, const QString &text, QWidget *parent, int size = 0);
QLabel *boldText(const QString &name, const QString &text, QWidget *parent, int size = 0);
// Small grey text for notes and details.
QLabel *note(const QString &name, const QString &text, QWidget *parent);
QLabel *icon(LineIcon icon, const QColor &color, int size, QWidget *parent);
// A borderless text button in `color`, with an optional icon before the text.
QToolButton *textButton(const QString &name, const QString &text, const QColor &color,
                        QWidget *parent);
// A filled navy button with a white icon before its label.
QPushButton *filledButton(const QString &name, const QString &label, LineIcon icon,
                          QWidget *parent);
// The look of filled buttons, for buttons made elsewhere.
QString filledButtonStyle();
// A white button with a navy outline.
QPushButton *outlinedButton(const QString &name, const QString &label, QWidget *parent);
// A round icon button with a tooltip.
QToolButton *iconButton(const QString &name, LineIcon icon, const QColor &color,
                        const QString &tooltip, QWidget *parent);

// A card whose heading ends, for the room owner, with the text button "編集" named `editName`;
// everyone else finds the owner-only note at the card's end, once the lines are added.
struct EditableCard
{
    QFrame *frame;
    QVBoxLayout *layout;
    QToolButton *edit; // null when not editable
};
EditableCard editableCard(const QString &name, LineIcon icon, const QString &title,
                          const QString &editName, bool editable);
// The grey line that ends an editable card for everyone but the owner.
QLabel *ownerOnlyNote(QWidget *parent);

// An on/off switch named `name`, checked or not.
QAbstractButton *switchButton(const QString &name, bool checked, QWidget *parent);

// The style of the editors' text fields.
QString fieldStyle();

// A text that may break anywhere (a long URL), shown as it stands.
QString breakableAnywhere(const QString &text);

} // namespace RoomSettingsParts
