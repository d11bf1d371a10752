/*
 * Builds the bottom sheets offered for a message, each from bottomSheetFrame, which hands back the
 * sheet and the inner vertical layout to fill. The sheets never act on a choice themselves. Every
 * button or picker is wired through OverlayHost::closeModal, so the sheet closes with a result
 * string that the caller reads. The quick reaction row is shared by the reaction picker and the
 * action sheet. Its "more" button is also just a result the caller acts on.
 */
#include "chat/widgets/message_sheets.h"

#include "chat/widgets/bottom_sheet_frame.h"
#include "chat/widgets/emoji_picker.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/shown_text.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/list_divider.h"
#include "widgets/overlay_host.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace MessageSheets {

namespace {

// A button that closes the sheet it stands in with `result`.
template<typename Button>
void closesWith(Button *button, const QString &result)
{
    // The button itself is the connection's context, so the connection goes away with the button.
    // result is captured by value because the caller's string may be a temporary that is gone long
    // before the click.
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, result] { OverlayHost::closeModal(button, result); });
}

QWidget *quickRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("quickReactionRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    // Buttons are named by index, quickReaction0 to quickReaction5 for the six emoji. Each gets
    // stretch 1, so the six and the trailing more button share the row's width equally.
    const QStringList &emoji = quickReactions();
    for (int i = 0; i < emoji.size(); ++i) {
        auto *button = new QToolButton(row);
        button->setObjectName(QStringLiteral("quickReaction%1").arg(i));
        button->setText(emoji.at(i));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("font-size: 26px; padding: 2px;"));
        // The result is the emoji prefixed by "react:", the same form fullReactionPicker produces,
        // so both sheets report a reaction in one shape.
        closesWith(button, QStringLiteral("react:") + emoji.at(i));
        layout->addWidget(button, 1, Qt::AlignCenter);
    }
    // Closes with a plain "more" rather than a reaction, so the caller can tell a request for the
    // full picker from a chosen emoji.
    QToolButton *more = lineIconButton(QStringLiteral("moreReactions"), LineIcon::addReaction,
                                       Palette::greyText, 26, row);
    more->setToolTip(QStringLiteral("その他のリアクション"));
    closesWith(more, QStringLiteral("more"));
    layout->addWidget(more, 1, Qt::AlignCenter);
    return row;
}

// One flat, left-aligned row of the action list. color tints the icon and, through the style
// sheet, the label, so a single value makes a whole entry red or ink. The 44-pixel minimum height
// gives every entry the same tap size.
QPushButton *entry(const QString &name, LineIcon icon, const QString &label, const QColor &color,
                   QWidget *parent)
{
    auto *button = new QPushButton(lineIcon(icon, color, 20), label, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFlat(true);
    button->setMinimumHeight(44);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; color: %1;"
                                         " font-size: 15px; border: none; padding: 0 8px; }"
                                         " QPushButton:hover { background: #F2F2F2; }")
                                  .arg(color.name()));
    button->setIconSize(QSize(20, 20));
    return button;
}

} // namespace

const QStringList &quickReactions()
{
    // Built once on the first call and returned by reference, so every caller sees the same list
    // and its order is the order of the row.
    static const QStringList emoji = {
            QString::fromUtf8("\U0001F44D"),
            QString::fromUtf8("\U0001F44C"),
            QString::fromUtf8("\U0001F64F"),
            QString::fromUtf8("\U0001F440"),
            QString::fromUtf8("\U0001F647\u200D\u2642\uFE0F"),
            QString::fromUtf8("\U0001F647\u200D\u2640\uFE0F"),
    };
    return emoji;
}

QWidget *reactionPicker()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = bottomSheetFrame(QStringLiteral("ReactionPickerSheet"), &layout);
    layout->addWidget(quickRow(sheet));
    return sheet;
}

QWidget *fullReactionPicker()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = bottomSheetFrame(QStringLiteral("FullReactionPickerSheet"), &layout);
    auto *picker = new EmojiPicker(sheet);
    picker->setObjectName(QStringLiteral("reactionEmojiPicker"));
    // Pinned at 320 so the sheet's height is set here rather than by the picker's own size hint.
    picker->setFixedHeight(320);
    // The picker is the connection's context; the chosen emoji closes the sheet as "react:" plus
    // the emoji, matching the quick row.
    QObject::connect(picker, &EmojiPicker::emojiPicked, picker, [picker](const QString &emoji) {
        OverlayHost::closeModal(picker, QStringLiteral("react:") + emoji);
    });
    layout->addWidget(picker);
    return sheet;
}

QWidget *messageActions(bool faxImage, bool canCopy, bool canEdit, bool canDelete)
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = bottomSheetFrame(QStringLiteral("MessageActionSheet"), &layout);
    // Zero spacing stacks the entries directly; each entry's own 44-pixel minimum height sets the
    // spacing between rows.
    layout->setSpacing(0);
    layout->addWidget(quickRow(sheet));
    layout->addWidget(listDivider());
    const QColor ink(0x22, 0x22, 0x22);
    // Captures layout, sheet and ink by reference. It is only called within this function, while
    // those locals still exist.
    auto add = [&](const QString &name, LineIcon icon, const QString &label, const QColor &color,
                   const QString &result) {
        QPushButton *button = entry(name, icon, label, color, sheet);
        closesWith(button, result);
        layout->addWidget(button);
    };
    // Entries are added in a fixed order, reply first and delete last. Each flag only drops its
    // own entry, so with all flags false the sheet holds just the quick row and reply.
    add(QStringLiteral("replyAction"), LineIcon::reply, QStringLiteral("返信"), ink,
        QStringLiteral("reply"));
    if (faxImage)
        add(QStringLiteral("faxAction"), LineIcon::fax, QStringLiteral("FAXで送信"), ink,
            QStringLiteral("fax"));
    if (canCopy)
        add(QStringLiteral("copyAction"), LineIcon::copy, QStringLiteral("コピー"), ink,
            QStringLiteral("copy"));
    if (canEdit)
        add(QStringLiteral("editAction"), LineIcon::pencil, QStringLiteral("編集"), ink,
            QStringLiteral("edit"));
    // Delete alone takes the theme's red, for both its icon and its label.
    if (canDelete)
        add(QStringLiteral("deleteAction"), LineIcon::bin, QStringLiteral("削除"), appTheme().red,
            QStringLiteral("delete"));
    return sheet;
}

QWidget *reactionUsers(const MessageReaction &reaction)
{
    QVBoxLayout *layout = nullptr;
    QWidget *sheet = bottomSheetFrame(QStringLiteral("ReactionUsersSheet"), &layout);
    auto *header = new QHBoxLayout;
    auto *emoji = new ElidedLabel(reaction.emoji(), sheet);
    emoji->setStyleSheet(QStringLiteral("font-size: 28px;"));
    header->addWidget(emoji);
    // The count comes from reaction.count(), a separate field from the users list, so the header
    // number and the number of rows are read independently.
    auto *count = new QLabel(
            QString::number(reaction.count()) + QStringLiteral(" 件のリアクション"), sheet);
    count->setObjectName(QStringLiteral("reactionCount"));
    count->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; color: #222;"));
    header->addWidget(count, 1);
    layout->addLayout(header);
    layout->addWidget(listDivider());
    // With no users, the sheet ends after the divider with a grey notice and no scroll area is
    // built.
    if (reaction.users().isEmpty()) {
        auto *none = new QLabel(QStringLiteral("リアクションしたユーザーがいません"), sheet);
        none->setObjectName(QStringLiteral("noReactionUsers"));
        none->setStyleSheet(
                QStringLiteral("color: %1; padding: 8px 0;").arg(Palette::greyText.name()));
        layout->addWidget(none);
        return sheet;
    }
    // Created without a parent; setWidget below reparents it into the scroll area, which then owns
    // it.
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("reactionUserRows"));
    rows->setStyleSheet(QStringLiteral("#reactionUserRows { background: white; }"));
    auto *rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    for (const QString &name : reaction.users()) {
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(rows);
        icon->setPixmap(lineIconPixmap(LineIcon::person, Palette::greyText, 18));
        row->addWidget(icon);
        auto *label = new ElidedLabel(name, rows);
        label->setObjectName(QStringLiteral("reactionUser"));
        label->setStyleSheet(QStringLiteral("font-size: 14px; color: #222;"));
        row->addWidget(label, 1);
        rowLayout->addLayout(row);
    }
    // The stretch keeps the rows at the top when the scroll area is taller than the list.
    rowLayout->addStretch(1);
    auto *scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(rows);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: white;"));
    // Sets a minimum of 28 pixels per user, up to six users: 3 users give 84 and 10 users give
    // 168. Past six the minimum stops rising, so further rows may need scrolling.
    scroll->setMinimumHeight(int(std::min<qsizetype>(reaction.users().size(), 6)) * 28);
    layout->addWidget(scroll, 1);
    return sheet;
}

} // namespace MessageSheets
