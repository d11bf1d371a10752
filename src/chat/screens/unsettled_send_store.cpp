/*
 * Keeps unsettled sends on disk between runs, as one JSON file holding a version and a list of
 * send records, plus a folder of file bytes copied out of memory. load() reads the file back,
 * moves an unreadable or wrong-version file aside and skips records it cannot read. save()
 * rewrites the whole file at once, readable by the owner only. A record stores only each file's
 * name, size and path, so keepFileBytes() gives every in-memory file a path in the files folder.
 * sweepFiles() then deletes any stored file that no record in its list names, and clear() drops
 * the file and the folder together.
 */
#include "chat/screens/unsettled_send_store.h"

#include "chat/models/chat_json.h"
#include "utils/atomic_file_write.h"
#include "utils/debug_logger.h"
#include "utils/json_fields.h"
#include "utils/unreadable_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

namespace {

// Written into every saved file. load() treats a file with any other version as unreadable and
// moves it aside.
constexpr int storeVersion = 1;

void log(const QString &message, const QString &error = QString())
{
    DebugLogger::instance().log(QStringLiteral("UnsettledSendStore: ") + message, error);
}

// The sent status gets its own name here, but statusFromName() below accepts only the other three.
QString statusName(MessageSendStatus status)
{
    switch (status) {
    case MessageSendStatus::sending:
        return QStringLiteral("sending");
    case MessageSendStatus::unconfirmed:
        return QStringLiteral("unconfirmed");
    case MessageSendStatus::failed:
        return QStringLiteral("failed");
    case MessageSendStatus::sent:
        break;
    }
    return QStringLiteral("sent");
}

std::optional<MessageSendStatus> statusFromName(const QString &name)
{
    // The loop covers only sending, unconfirmed and failed, so a record whose status is "sent" or
    // unknown reads as none, and fromJson drops it.
    for (const MessageSendStatus status :
         {MessageSendStatus::sending, MessageSendStatus::unconfirmed, MessageSendStatus::failed}) {
        if (statusName(status) == name)
            return status;
    }
    return std::nullopt;
}

QJsonValue idOrNull(const std::optional<qint64> &id)
{
    return id ? QJsonValue(*id) : QJsonValue(QJsonValue::Null);
}

QJsonValue timeOrNull(const std::optional<QDateTime> &time)
{
    return time ? QJsonValue(time->toMSecsSinceEpoch()) : QJsonValue(QJsonValue::Null);
}

// Times are stored as milliseconds since the epoch; a missing value, null or a non-number gives
// none.
std::optional<QDateTime> timeFrom(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()));
}

QJsonArray idList(const QList<qint64> &ids)
{
    QJsonArray list;
    for (const qint64 id : ids)
        list.append(id);
    return list;
}

// Elements that intOrNumericText yields no id for are skipped, so the list may come back shorter
// than stored.
QList<qint64> idsFrom(const QJsonValue &value)
{
    QList<qint64> ids;
    for (const QJsonValue &element : value.toArray()) {
        if (const std::optional<qint64> id = ChatJson::intOrNumericText(element))
            ids.append(*id);
    }
    return ids;
}

// A message in the hub's own form, as Message::fromJson reads it.
QJsonObject messageJson(const Message &message)
{
    QJsonArray attachments;
    for (const Attachment &attachment : message.attachments())
        attachments.append(attachment.toJson().toObject());
    QJsonObject json{{"id", idOrNull(message.id())},
                     {"user_id", message.userId()},
                     {"content", message.content()},
                     {"sender", message.sender()},
                     {"sender_type", message.senderType()},
                     {"attachments", attachments},
                     {"mention_user_ids", idList(message.mentionUserIds())},
                     {"mention_all", message.mentionAll()}};
    // Optional fields are left out when absent rather than written as null, while the id is
    // written as null.
    if (message.createdAt())
        json.insert("created_at", *message.createdAt());
    if (message.senderAvatarUrl())
        json.insert("sender_avatar_url", *message.senderAvatarUrl());
    if (const std::optional<ReplyTo> &reply = message.replyTo()) {
        QJsonObject quote{{"deleted", reply->deleted()}};
        if (reply->sender())
            quote.insert("sender", *reply->sender());
        if (reply->contentPreview())
            quote.insert("content_preview", *reply->contentPreview());
        json.insert("reply_to", quote);
    }
    return json;
}

// The message read back, as the composer shows it: with its status and its local send number.
Message messageFrom(const QJsonObject &json, MessageSendStatus status,
                    std::optional<quint64> localSendId)
{
    const Message read = Message::fromJson(json);
    Message::Fields fields;
    fields.id = read.id();
    fields.userId = read.userId();
    fields.content = read.content();
    fields.sender = read.sender();
    fields.senderAvatarUrl = read.senderAvatarUrl();
    fields.senderType = read.senderType();
    fields.createdAt = read.createdAt();
    fields.attachments = read.attachments();
    // Everything is copied from what Message::fromJson read, and only the status and the local
    // send number are set here.
    fields.replyTo = read.replyTo();
    fields.mentionUserIds = read.mentionUserIds();
    fields.mentionAll = read.mentionAll();
    fields.sendStatus = status;
    fields.localSendId = localSendId;
    return Message(std::move(fields));
}

QJsonArray filesJson(const QList<PickedFile> &files)
{
    QJsonArray list;
    for (const PickedFile &file : files)
        list.append(QJsonObject{{"name", file.name},
                                {"size", file.size},
                                {"path", file.path ? QJsonValue(*file.path) : QJsonValue()}});
    return list;
}

QList<PickedFile> filesFrom(const QJsonValue &value)
{
    QList<PickedFile> files;
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject json = element.toObject();
        PickedFile file;
        file.name = json.value("name").toString();
        // A missing size reads as 0.
        file.size = qint64(json.value("size").toDouble());
        if (json.value("path").isString())
            file.path = json.value("path").toString();
        files.append(file);
    }
    return files;
}

QJsonObject optionsJson(bool notifyNow, const std::optional<QDateTime> &notifyAt, bool mentionAll)
{
    return QJsonObject{{"notify_now", notifyNow},
                       {"notify_at", timeOrNull(notifyAt)},
                       {"mention_all", mentionAll}};
}

} // namespace

QString UnsettledSendStore::_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QJsonObject UnsettledSendStore::toJson(const UnsettledSends::Send &send)
{
    QJsonObject draft =
            optionsJson(send.draft.notifyNow, send.draft.notifyAt, send.draft.mentionAll);
    draft.insert("text", send.draft.text);
    draft.insert("files", filesJson(send.draft.files));
    if (send.draft.replyTarget)
        draft.insert("reply_target", messageJson(*send.draft.replyTarget));
    QJsonArray picked;
    // The draft's mentions are kept as [id, name] pairs in list order, which fromJson reads back
    // in the same order.
    for (const auto &[id, name] : send.draft.mentionMap)
        picked.append(QJsonArray{id, name});
    draft.insert("mentions", picked);

    QJsonObject options =
            optionsJson(send.options.notifyNow, send.options.notifyAt, send.options.mentionAll);
    options.insert("mentions", idList(send.options.mentions));

    // The status is taken from the shown message, and on load it is put back onto that message
    // rather than onto the record.
    return QJsonObject{{"local_id", qint64(send.localId())},
                       {"user_id", send.userId},
                       {"room_id", send.roomId},
                       {"status", statusName(send.shown.sendStatus())},
                       {"shown", messageJson(send.shown)},
                       {"draft", draft},
                       {"options", options},
                       {"reply_id", idOrNull(send.replyId)},
                       {"newest_id_before", idOrNull(send.newestIdBefore)},
                       {"listed", send.listed},
                       {"files_to_upload", filesJson(send.filesToUpload)},
                       {"ended_at", timeOrNull(send.endedAt)},
                       {"files_may_be_on_hub", send.filesMayBeOnHub}};
}

std::optional<UnsettledSends::Send> UnsettledSendStore::fromJson(const QJsonObject &json)
{
    const std::optional<qint64> localId = ChatJson::intOrNumericText(json, "local_id");
    const std::optional<MessageSendStatus> status = statusFromName(json.value("status").toString());
    // Only a positive local id, one of the three unsettled statuses and a shown message object
    // make a readable record; a missing user or room id becomes 0.
    if (!localId || *localId <= 0 || !status || !json.value("shown").isObject())
        return std::nullopt;
    UnsettledSends::Send send;
    send.userId = ChatJson::intOrNumericText(json, "user_id").value_or(0);
    send.roomId = ChatJson::intOrNumericText(json, "room_id").value_or(0);
    send.shown = messageFrom(json.value("shown").toObject(), *status, quint64(*localId));

    const QJsonObject draft = json.value("draft").toObject();
    send.draft.text = draft.value("text").toString();
    send.draft.files = filesFrom(draft.value("files"));
    if (draft.value("reply_target").isObject())
        send.draft.replyTarget = messageFrom(draft.value("reply_target").toObject(),
                                             MessageSendStatus::sent, std::nullopt);
    send.draft.notifyNow = JsonFields::flag(draft, "notify_now");
    send.draft.notifyAt = timeFrom(draft.value("notify_at"));
    for (const QJsonValue &pair : draft.value("mentions").toArray()) {
        const QJsonArray entry = pair.toArray();
        // A pair whose id cannot be read is dropped; a missing name becomes an empty string.
        if (const std::optional<qint64> id = ChatJson::intOrNumericText(entry.at(0)))
            send.draft.mentionMap.append({*id, entry.at(1).toString()});
    }
    send.draft.mentionAll = JsonFields::flag(draft, "mention_all");

    const QJsonObject options = json.value("options").toObject();
    send.options.notifyNow = JsonFields::flag(options, "notify_now");
    send.options.notifyAt = timeFrom(options.value("notify_at"));
    send.options.mentions = idsFrom(options.value("mentions"));
    send.options.mentionAll = JsonFields::flag(options, "mention_all");

    send.replyId = ChatJson::intOrNumericText(json, "reply_id");
    send.newestIdBefore = ChatJson::intOrNumericText(json, "newest_id_before");
    send.listed = JsonFields::flag(json, "listed");
    send.filesToUpload = filesFrom(json.value("files_to_upload"));
    send.endedAt = timeFrom(json.value("ended_at"));
    send.filesMayBeOnHub = JsonFields::flag(json, "files_may_be_on_hub");
    return send;
}

QList<UnsettledSends::Send> UnsettledSendStore::load()
{
    const QString path = _folder() + QLatin1Char('/') + QLatin1String(fileName);
    QFile file(path);
    // A missing file simply means there is nothing to restore, and nothing is logged.
    if (!file.exists())
        return {};
    QJsonParseError parseError{};
    // If the file cannot be opened, the empty document fails the check below, and the file is
    // treated like one with bad JSON. In that case parseError was never filled in.
    const QJsonDocument document = file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.readAll(), &parseError)
            : QJsonDocument();
    file.close();
    // Bad JSON, a non-object or a version other than storeVersion all move the file aside, so the
    // next save does not overwrite it and the next load does not trip over it again.
    if (!document.isObject() || document.object().value("version").toInt() != storeVersion) {
        if (const std::optional<QString> aside = UnreadableFile::moveAside(path))
            log(QStringLiteral("読めないファイルを退避しました: ") + *aside,
                parseError.errorString());
        else
            log(QStringLiteral("読めないファイルを退避できませんでした: ") + path,
                parseError.errorString());
        return {};
    }
    QList<UnsettledSends::Send> sends;
    // A bad record costs only itself, and the records around it are still returned.
    for (const QJsonValue &element : document.object().value("sends").toArray()) {
        if (std::optional<UnsettledSends::Send> send = fromJson(element.toObject()))
            sends.append(std::move(*send));
        else
            log(QStringLiteral("読めない送信記録を飛ばしました"));
    }
    return sends;
}

void UnsettledSendStore::save(const QList<UnsettledSends::Send> &sends)
{
    const QString folder = _folder();
    // With no folder nothing is written and the old file stays as it was.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        log(QStringLiteral("保存先のフォルダがありません: ") + folder);
        return;
    }
    QJsonArray list;
    for (const UnsettledSends::Send &send : sends)
        list.append(toJson(send));
    const QJsonObject document{{"version", storeVersion}, {"sends", list}};
    // The whole list replaces the file in one write, so a send missing from `sends` is gone from
    // disk afterwards. A failed write is only logged, and the caller is not told.
    try {
        writeFileAtomically(folder + QLatin1Char('/') + QLatin1String(fileName),
                            QJsonDocument(document).toJson(QJsonDocument::Compact), ownerOnlyFile);
    } catch (const FileWriteError &error) {
        log(QStringLiteral("保存できませんでした"), QString::fromUtf8(error.what()));
    }
}

void UnsettledSendStore::clear()
{
    QFile::remove(_folder() + QLatin1Char('/') + QLatin1String(fileName));
    // Removes every kept file along with the record file.
    QDir(_folder() + QLatin1Char('/') + QLatin1String(filesFolderName)).removeRecursively();
}

bool UnsettledSendStore::keepFileBytes(UnsettledSends::Send &send)
{
    const QString folder = _folder() + QLatin1Char('/') + QLatin1String(filesFolderName);
    bool kept = true;
    // `list` marks which of the send's lists a file belongs to, so draft and upload files with the
    // same index get different names.
    const auto keep = [&](QList<PickedFile> &files, const char *list) {
        for (qsizetype index = 0; index < files.size(); ++index) {
            PickedFile &file = files[index];
            // Files that already have a path or have no bytes are skipped, so a second call writes
            // nothing twice.
            if (file.path || !file.bytes)
                continue;
            // A failure marks the result false but moves on to the next file, so as many files as
            // possible are kept.
            if (!QDir().mkpath(folder)) {
                kept = false;
                continue;
            }
            // Keeps the folder open to the owner alone.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // Named by the record, never by the file's own name.
            const QString path = folder
                    + QStringLiteral("/%1-%2%3")
                              .arg(send.localId())
                              .arg(QLatin1String(list))
                              .arg(index);
            try {
                writeFileAtomically(path, *file.bytes, ownerOnlyFile);
                // The path is set only after a successful write, so a failed file stays in memory
                // only.
                file.path = path;
            } catch (const FileWriteError &error) {
                log(QStringLiteral("ファイルを保存できませんでした"),
                    QString::fromUtf8(error.what()));
                kept = false;
            }
        }
    };
    keep(send.draft.files, "d");
    keep(send.filesToUpload, "u");
    return kept;
}

void UnsettledSendStore::sweepFiles(const QList<UnsettledSends::Send> &sends)
{
    // Only top-level regular files are checked; subfolders are not touched.
    const QDir folder(_folder() + QLatin1Char('/') + QLatin1String(filesFolderName));
    if (!folder.exists())
        return;
    QSet<QString> named;
    for (const UnsettledSends::Send &send : sends) {
        for (const QList<PickedFile> &files : {send.draft.files, send.filesToUpload}) {
            for (const PickedFile &file : files) {
                // Paths are compared in absolute form, so a relative and an absolute path to the
                // same file match.
                if (file.path)
                    named.insert(QFileInfo(*file.path).absoluteFilePath());
            }
        }
    }
    for (const QFileInfo &kept : folder.entryInfoList(QDir::Files)) {
        // Any kept file that no listed send names is deleted. The list must therefore hold every
        // send still on disk, or the files of those left out are lost.
        if (!named.contains(kept.absoluteFilePath()))
            QFile::remove(kept.absoluteFilePath());
    }
}
