#pragma once

#include <QStyledItemDelegate>

struct RoomListRow;

// Paints one row of the room or DM list from its RoomListRow: the avatar, a first line of marks
// and the bold name, the newest message in grey, the unread pill and the chevron, and a thin
// line below that starts where the text does.
class RoomListDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit RoomListDelegate(int rowHeight, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Over an icon that was refused for what it holds, a tooltip says why.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    static constexpr int horizontalPadding = 16;
    static constexpr int avatarGap = 14;

private:
    static QRectF _avatarCircle(const QRectF &box, const RoomListRow &row);
    void _paintAvatar(QPainter &painter, const QRectF &circle, const RoomListRow &row) const;
    // Paints the badge at the right of `right` and answers where it begins.
    qreal _paintBadge(QPainter &painter, const QString &text, qreal right, qreal centreY) const;

    int _rowHeight;
};
