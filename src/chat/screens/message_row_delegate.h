#pragma once

#include <QHash>
#include <QStyledItemDelegate>

class Message;

// Paints one message of the conversation plainly: a bubble with the sender's name, the text and
// the time ("送信中" while an own message is being sent), on the right for the user's own
// messages and on the left for the others; a system message as a centred grey pill. The row
// width is the width of the option's rect.
//
// What a row measured is kept by the model's row key and the width, so that laying the list out
// again costs a lookup per row; a message that is replaced gets a new key and is measured anew.
class MessageRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit MessageRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text a message shows in its bubble: its text, or a note that it holds files.
    static QString shownText(const Message &message);

private:
    struct Measure
    {
        int width = 0;  // of the row
        int height = 0; // of the row
        qreal bubbleWidth = 0;
    };

    Measure _measure(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void _paintSystem(QPainter &painter, const QStyleOptionViewItem &option, const Message &message,
                      const Measure &measure) const;
    void _paintBubble(QPainter &painter, const QStyleOptionViewItem &option, const Message &message,
                      const Measure &measure) const;

    mutable QHash<quint64, Measure> _measures;
};
