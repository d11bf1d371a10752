#pragma once

#include "chat/models/message.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

// The messages of a conversation in display order, oldest first. Each message id is listed at
// most once: a message that arrives again (in an older page that the hub's page numbers shifted,
// in a backfill, as a repeated realtime event) updates the listed one or is left out. A message
// without an id cannot be matched that way; it is left out only when a listed message is equal
// to it in every field.
//
// Every row carries a key of its own that changes whenever the row's message is replaced, so
// that a row painter can keep what it measured for a message until the message changes.
class MessageListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { RowKeyRole = Qt::UserRole + 1 };

    explicit MessageListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    // The text as the display text; sender and text for screen readers (with the send status
    // of the user's own messages); the row key.
    QVariant data(const QModelIndex &index, int role) const override;
    // What screen readers read for a message: its sender, its text and, for the signed-in
    // user's own message, its send status ("送信完了" once the hub confirmed it).
    static QString accessibleText(const Message &message);

    int count() const { return int(_rows.size()); }
    const Message &messageAt(int row) const { return _rows.at(row).message; }
    quint64 keyAt(int row) const { return _rows.at(row).key; }
    QList<Message> messages() const;

    bool containsId(qint64 id) const { return _ids.contains(id); }
    // The same message is listed already: by its id, or for one without an id, an equal one.
    bool isListed(const Message &message) const;

    // The whole list replaced by a first page (a repeated id listed once, where it first stands).
    void replaceAll(const QList<Message> &messages);
    // An older page: a message whose id is listed replaces the listed one where it stands; the
    // others go before the first row, in the page's order. Answers how many were inserted.
    int mergeOlder(const QList<Message> &page);
    // Newer messages after the last row, in their order, leaving out those already listed.
    // Answers how many were appended.
    int appendNew(const QList<Message> &messages);
    // Replaces the listed message with the same id; false when none is listed (or it has none).
    bool replaceById(const Message &message);
    // The listed message with that id, or null.
    const Message *findById(qint64 id) const;
    // Takes the message with that id off the list; false when none is listed.
    bool removeById(qint64 id);

    // A message the composer shows while it is sent, always appended: answers the key of its
    // row, by which that very row (not an equal one) is found again.
    quint64 appendOptimistic(const Message &message);
    // The row with that key, or -1 when it is no longer listed.
    int rowOfKey(quint64 key) const;
    // Replaces or removes the row with that key; false when it is no longer listed.
    bool replaceKey(quint64 key, const Message &message);
    bool removeKey(quint64 key);
    // The composer's rows of sends the hub has not confirmed, found by the message's local send
    // id: shown (the row replaced, or appended when none shows it), settled by the hub's copy
    // (which takes the row's place, or is appended when no row shows the send; a copy whose id
    // is listed already only removes the row), or removed.
    int rowOfLocalSend(quint64 localId) const;
    void showLocalSend(const Message &shown);
    void settleLocalSend(quint64 localId, const Message &copy);
    bool removeLocalSend(quint64 localId);

private:
    struct Row
    {
        Message message;
        quint64 key;
    };

    Row _row(const Message &message) { return Row{message, ++_lastKey}; }
    // The messages of `incoming` that are neither listed nor met earlier in it.
    QList<Message> _unlisted(const QList<Message> &incoming) const;
    int _rowOfId(qint64 id) const;

    QList<Row> _rows;
    QSet<qint64> _ids;
    quint64 _lastKey = 0;
};
