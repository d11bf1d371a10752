/*
 * Keeps a conversation's messages as rows, each paired with a key taken from the ever-growing
 * `_lastKey` counter, and mirrors the ids of the listed messages in `_ids` so that id lookups need
 * no scan. Every path that adds or replaces a row goes through `_row`, so a replaced row always
 * gets a new key, while an unchanged one keeps its old key. Incoming batches pass through
 * `_unlisted` before they are inserted. `mergeOlder` first updates listed ids in place and then
 * prepends the rest. The composer's sends are found by their local send id, added through
 * `appendOptimistic`, and later settled or dropped through `replaceKey` and `removeKey`, which
 * keep `_ids` in step with the rows.
 */
#include "chat/screens/message_list_model.h"

#include "auth/auth_service.h"
#include "chat/screens/message_row_layout.h"
#include "utils/shown_text.h"

MessageListModel::MessageListModel(QObject *parent) : QAbstractListModel(parent) { }

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, and any valid parent answers zero.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return QVariant();
    const Row &row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.message.content();
    case Qt::AccessibleTextRole:
        return accessibleText(row.message);
    // The key changes whenever the row's message is replaced, so a painter can cache per key.
    case RowKeyRole:
        return row.key;
    default:
        return QVariant();
    }
}

QString MessageListModel::accessibleText(const Message &message)
{
    // As much as a row shows: a reader is not held up by what nobody sees.
    QString text = ShownText::cut(message.sender(), ShownText::lineBudget) + QStringLiteral("、")
            + ShownText::shownMessage(message.content());
    // When no user is signed in, nothing matches and only the sender and the text are read.
    const std::optional<qint64> me = AuthService::userId();
    if (me && message.userId() == *me && !message.isSystem()) {
        const MessageSendStatus status = message.sendStatus();
        // A confirmed send reads as the sent mark's name; every other status reads as its own
        // label.
        text += QStringLiteral("、")
                + (status == MessageSendStatus::sent ? MessageRowLayout::sentMarkName()
                                                     : MessageRowLayout::sendStatusLabel(status));
    }
    return text;
}

QList<Message> MessageListModel::messages() const
{
    QList<Message> messages;
    messages.reserve(_rows.size());
    for (const Row &row : _rows)
        messages.append(row.message);
    return messages;
}

bool MessageListModel::isListed(const Message &message) const
{
    // A message with an id is checked in `_ids` in constant time; one without an id is compared in
    // every field against each row.
    if (message.id())
        return _ids.contains(*message.id());
    for (const Row &row : _rows) {
        if (row.message == message)
            return true;
    }
    return false;
}

QList<Message> MessageListModel::_unlisted(const QList<Message> &incoming) const
{
    QList<Message> kept;
    QSet<qint64> seen;
    for (const Message &message : incoming) {
        if (isListed(message))
            continue;
        // Repeats inside the batch are dropped too: by id through `seen`, otherwise by equality
        // with those already kept. For example, [A(id 5), A'(id 5), B, B] keeps [A, B].
        if (message.id() ? seen.contains(*message.id()) : kept.contains(message))
            continue;
        if (message.id())
            seen.insert(*message.id());
        kept.append(message);
    }
    return kept;
}

int MessageListModel::_rowOfId(qint64 id) const
{
    // `_ids` answers absence without a scan; a listed id still needs the scan to find its row.
    if (!_ids.contains(id))
        return -1;
    for (int row = 0; row < _rows.size(); ++row) {
        if (_rows.at(row).message.id() == id)
            return row;
    }
    return -1;
}

void MessageListModel::replaceAll(const QList<Message> &messages)
{
    beginResetModel();
    _rows.clear();
    _ids.clear();
    _rows.reserve(messages.size());
    for (const Message &message : messages) {
        // The first occurrence wins: with two messages of id 3, the later one is skipped.
        if (message.id() && _ids.contains(*message.id()))
            continue;
        if (message.id())
            _ids.insert(*message.id());
        _rows.append(_row(message));
    }
    endResetModel();
}

int MessageListModel::mergeOlder(const QList<Message> &page)
{
    // Updating listed ids first puts them in `_ids`, so `_unlisted` below leaves them out of the
    // insertion.
    for (const Message &message : page) {
        if (message.id())
            replaceById(message);
    }
    const QList<Message> older = _unlisted(page);
    if (older.isEmpty())
        return 0;
    // The new rows take positions 0 to n−1. With three older messages, the old row 0 becomes row
    // 3.
    beginInsertRows(QModelIndex(), 0, int(older.size()) - 1);
    QList<Row> rows;
    rows.reserve(older.size() + _rows.size());
    for (const Message &message : older) {
        if (message.id())
            _ids.insert(*message.id());
        rows.append(_row(message));
    }
    // The existing rows are moved behind the older ones, so the page keeps its own order at the
    // front.
    rows.append(std::move(_rows));
    _rows = std::move(rows);
    endInsertRows();
    return int(older.size());
}

int MessageListModel::appendNew(const QList<Message> &messages)
{
    const QList<Message> newer = _unlisted(messages);
    if (newer.isEmpty())
        return 0;
    // With 10 rows and 2 newer messages, the rows 10 and 11 are inserted.
    const int first = int(_rows.size());
    beginInsertRows(QModelIndex(), first, first + int(newer.size()) - 1);
    for (const Message &message : newer) {
        if (message.id())
            _ids.insert(*message.id());
        _rows.append(_row(message));
    }
    endInsertRows();
    return int(newer.size());
}

bool MessageListModel::replaceById(const Message &message)
{
    if (!message.id())
        return false;
    const int row = _rowOfId(*message.id());
    if (row < 0)
        return false;
    // The same message again (an overlapping page, a copy that changed nothing) keeps its row's
    // key, and so what the view measured and laid out for it.
    if (_rows.at(row).message == message)
        return true;
    _rows[row] = _row(message);
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
    return true;
}

quint64 MessageListModel::appendOptimistic(const Message &message)
{
    const int row = int(_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    // No duplicate check here: the row is appended even when its id or content is listed already.
    if (message.id())
        _ids.insert(*message.id());
    _rows.append(_row(message));
    endInsertRows();
    return _rows.last().key;
}

int MessageListModel::rowOfKey(quint64 key) const
{
    for (int row = 0; row < _rows.size(); ++row) {
        if (_rows.at(row).key == key)
            return row;
    }
    return -1;
}

bool MessageListModel::replaceKey(quint64 key, const Message &message)
{
    const int row = rowOfKey(key);
    if (row < 0)
        return false;
    // The old id leaves `_ids` before the new one enters, so a message whose id changed stays
    // listed under its new id only.
    if (const std::optional<qint64> old = _rows.at(row).message.id())
        _ids.remove(*old);
    if (message.id())
        _ids.insert(*message.id());
    _rows[row] = _row(message);
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed);
    return true;
}

bool MessageListModel::removeKey(quint64 key)
{
    const int row = rowOfKey(key);
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    if (const std::optional<qint64> old = _rows.at(row).message.id())
        _ids.remove(*old);
    _rows.removeAt(row);
    endRemoveRows();
    return true;
}

int MessageListModel::rowOfLocalSend(quint64 localId) const
{
    for (int row = 0; row < _rows.size(); ++row) {
        if (_rows.at(row).message.localSendId() == localId)
            return row;
    }
    return -1;
}

void MessageListModel::showLocalSend(const Message &shown)
{
    // A message without a local send id matches no row and is always appended.
    const int row = shown.localSendId() ? rowOfLocalSend(*shown.localSendId()) : -1;
    if (row < 0) {
        appendOptimistic(shown);
        return;
    }
    // An unchanged message keeps its row and key.
    if (_rows.at(row).message == shown)
        return;
    replaceKey(_rows.at(row).key, shown);
}

void MessageListModel::settleLocalSend(quint64 localId, const Message &copy)
{
    const int row = rowOfLocalSend(localId);
    if (row < 0) {
        // With no row showing the send, `appendNew` still drops the copy if it is listed already.
        appendNew(QList<Message>{copy});
        return;
    }
    const quint64 key = _rows.at(row).key;
    // If the hub's copy is listed already (arrived by another path), the local row is removed so
    // the message is not shown twice; otherwise the copy's `asSent()` form takes the row's place
    // under a new key.
    if (copy.id() && containsId(*copy.id()))
        removeKey(key);
    else
        replaceKey(key, copy.asSent());
}

bool MessageListModel::removeLocalSend(quint64 localId)
{
    const int row = rowOfLocalSend(localId);
    // `removeKey` runs only when a row was found.
    return row >= 0 && removeKey(_rows.at(row).key);
}

const Message *MessageListModel::findById(qint64 id) const
{
    const int row = _rowOfId(id);
    // The pointer refers to an element of `_rows`, so any later insertion or removal can leave it
    // dangling.
    return row < 0 ? nullptr : &_rows.at(row).message;
}

bool MessageListModel::removeById(qint64 id)
{
    const int row = _rowOfId(id);
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    _rows.removeAt(row);
    _ids.remove(id);
    endRemoveRows();
    return true;
}
