#pragma once

#include "chat/models/message.h"
#include "utils/picked_file.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// What the composer held for one message when it was sent, so that a send that fails gives all
// of it back: the trimmed text, the files, the message answered, the notify choice and the
// members picked from the mention list.
struct MessageDraft
{
    QString text;
    QList<PickedFile> files;
    std::optional<Message> replyTarget;
    bool notifyNow = false;
    std::optional<QDateTime> notifyAt;
    QList<std::pair<qint64, QString>> mentionMap;
    bool mentionAll = false;
};
