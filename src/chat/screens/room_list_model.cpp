/*
 * Holds the rows of the room or DM list and turns each new list into the smallest set of model
 * signals it can. When the new list has the same set of room ids, it first moves rows into the new
 * order, then signals each row whose content differs. Any other new list, or one needing more than
 * maxMoves moves, resets the model. The model also listens to the avatar cache and repaints rows
 * whose picture has finished loading.
 */
#include "chat/screens/room_list_model.h"

#include "chat/widgets/avatar_image_cache.h"

#include <QSet>

RoomListModel::RoomListModel(QObject *parent) : QAbstractListModel(parent)
{
    connect(&AvatarImageCache::instance(), &AvatarImageCache::finished, this,
            &RoomListModel::_onImageFinished);
}

int RoomListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return QVariant();
    const RoomListRow &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole: {
        // Screen readers hear the title and the subtitle joined by the ideographic comma, and the
        // unread count only when there is a badge.
        QString text = row.title + QStringLiteral("、") + row.subtitle;
        if (!row.badge.isEmpty())
            text += QStringLiteral("、未読 ") + row.badge;
        return text;
    }
    default:
        return QVariant();
    }
}

bool RoomListModel::_sameRooms(const QList<RoomListRow> &rows) const
{
    if (rows.size() != _rows.size())
        return false;
    // Afterwards the ids left over are exactly those of the new list. A new list that repeats an
    // id fails the second remove, so both lists hold the same unique ids.
    QSet<qint64> ids;
    ids.reserve(_rows.size());
    for (const RoomListRow &row : _rows)
        ids.insert(row.id);
    if (ids.size() != _rows.size())
        return false; // the same id twice: no order to follow
    for (const RoomListRow &row : rows) {
        if (!ids.remove(row.id))
            return false;
    }
    return true;
}

bool RoomListModel::_moveInto(const QList<RoomListRow> &rows)
{
    // Count first, so that a large reorder resets without moving anything.
    QList<qint64> order;
    order.reserve(_rows.size());
    for (const RoomListRow &row : _rows)
        order.append(row.id);
    int moves = 0;
    for (int target = 0; target < rows.size(); ++target) {
        if (order.at(target) == rows.at(target).id)
            continue;
        if (++moves > maxMoves)
            return false;
        // Positions before target already match, so the wanted id can only be found at target or
        // later.
        order.move(order.indexOf(rows.at(target).id, target), target);
    }
    for (int target = 0; target < rows.size(); ++target) {
        if (_rows.at(target).id == rows.at(target).id)
            continue;
        // The searched row cannot be at target, which was just compared, and it always exists
        // after it, because _sameRooms proved the ids match.
        int from = target + 1;
        while (_rows.at(from).id != rows.at(target).id)
            ++from;
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), target);
        _rows.move(from, target);
        endMoveRows();
    }
    return true;
}

void RoomListModel::setRows(QList<RoomListRow> rows)
{
    // _moveInto only runs once _sameRooms has passed. When it gives up partway it has moved
    // nothing, so the reset starts from the untouched rows.
    if (!_sameRooms(rows) || !_moveInto(rows)) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        return;
    }
    // After the moves both lists are in the same order, so rows compare position by position.
    for (int i = 0; i < rows.size(); ++i) {
        if (_rows.at(i) == rows.at(i))
            continue;
        _rows[i] = rows.at(i);
        const QModelIndex changed = index(i);
        Q_EMIT dataChanged(changed, changed);
    }
}

void RoomListModel::_onImageFinished(const QString &url)
{
    for (int i = 0; i < _rows.size(); ++i) {
        // Several rows can share one picture URL, so every match is repainted.
        if (_rows.at(i).avatar.imageUrl == url) {
            const QModelIndex changed = index(i);
            Q_EMIT dataChanged(changed, changed);
        }
    }
}
