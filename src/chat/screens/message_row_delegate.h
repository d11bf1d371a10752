#pragma once

#include "chat/models/attachment.h"
#include "chat/models/message.h"
#include "chat/models/message_reaction.h"
#include "chat/screens/message_row_layout.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QStyledItemDelegate>

#include <memory>

// Paints one message of the conversation and reports what the reader did with it. An ordinary
// message is a bubble beside the sender's avatar (the user's own on the right) with the sender's
// name, the quote it answers, its text with mentions, numbers and links, or one emoji drawn
// large, its attachments, its reaction chips and its time with the send status; a reaction
// button stands beside a message that has a hub id. A system message is a centred pill.
//
// The text is always plain text: nothing a member typed is read as markup, and only http and
// https links are offered. The row width is the width of the option's rect.
//
// What a row measured is kept by the model's row key and the width, so that laying the list out
// again costs a lookup per row; the full layouts of the rows painted last are kept for painting
// and for matching clicks.
class MessageRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // A press held this long is a long press.
    static constexpr int longPressMs = 500;

    explicit MessageRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The add-reaction button's and the sent mark's tool tips.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The names a mention may follow "@" with, and whether numbers can be tapped; a change
    // measures every row again.
    void setMemberNames(const QStringList &names);
    void setLinkPhones(bool link);

    // The layout of the row at `index` for a row of `width` (tests, hit checks).
    std::shared_ptr<const MessageRowLayout> layoutOf(const QModelIndex &index, int width) const;
    // Whether something at `point` (in the row's own coordinates) reacts to a click.
    bool isActiveAt(const QModelIndex &index, int width, const QPointF &point) const;
    // The tool tip of what stands at `point` (in the row's own coordinates); empty for none.
    QString toolTipAt(const QModelIndex &index, int width, const QPointF &point) const;

Q_SIGNALS:
    // The rows must be measured again.
    void layoutInvalidated();
    // The sender's name or avatar of someone's message (not a webhook's).
    void senderActivated(const Message &message);
    void reactButtonActivated(const Message &message);
    void reactionActivated(const Message &message, const QString &emoji);
    void reactionUsersRequested(const MessageReaction &reaction);
    // A long press or right click on the bubble; on an image with that image.
    void actionsRequested(const Message &message);
    void imageActionsRequested(const Message &message, const Attachment &image);
    void imageActivated(const Message &message, const Attachment &image);
    void fileActivated(const Message &message, const Attachment &file);
    void phoneActivated(const QString &normalizedNumber);
    void linkActivated(const QString &url);
    void parkPickupActivated(const Message &message, int slot);
    // The actions under an own message the hub does not have: send it again, or put its text
    // back into the composer.
    void resendRequested(const Message &message);
    void takeBackRequested(const Message &message);

private:
    struct Measure
    {
        int width = 0;
        int height = 0;
    };

    MessageRowLayout::Context _context(const QFont &font) const;
    void _invalidate();
    void _click(const MessageRowLayout &layout, const QPointF &point);
    void _secondary(const MessageRowLayout &layout, const QPointF &point);

    void _paintSystem(QPainter &painter, const MessageRowLayout &layout) const;
    void _paintBubble(QPainter &painter, const MessageRowLayout &layout) const;
    void _paintAvatar(QPainter &painter, const MessageRowLayout &layout) const;
    void _paintQuote(QPainter &painter, const MessageRowLayout &layout) const;
    void _paintAttachments(QPainter &painter, const MessageRowLayout &layout) const;
    void _paintChips(QPainter &painter, const MessageRowLayout &layout) const;
    void _paintTimeLine(QPainter &painter, const MessageRowLayout &layout) const;
    void _paintFailedActions(QPainter &painter, const MessageRowLayout &layout) const;

    QStringList _memberNames;
    bool _linkPhones = false;
    QFont _font;
    mutable QHash<quint64, Measure> _measures;
    mutable QCache<quint64, std::shared_ptr<const MessageRowLayout>> _layouts;
    QElapsedTimer _pressed;
};
