// The composer's sends: text and files, the edit save, the sticker, and the choices that go
// with the next message (files, notify timing).
#include "chat/screens/message_composer.h"

#include "auth/auth_service.h"
#include "chat/screens/message_list_model.h"
#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/file_dialog_choice.h"
#include "utils/guarded_step.h"
#include "utils/network_exception.h"
#include "utils/task_outcome.h"
#include "utils/user_facing_error.h"
#include "widgets/app_message.h"
#include "widgets/date_pick_dialog.h"
#include "widgets/line_icon.h"
#include "widgets/overlay_host.h"
#include "widgets/time_pick_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr qint64 notifyAtReachSeconds = 30 * 24 * 60 * 60;

QString localNowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A send that timed out, broke in the HTTP exchange or was answered past the size limit went
// out and may have been stored by the hub: it is no proven failure, and sending it again could
// list it twice.
bool mayHaveBeenStored(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NetworkException &unanswered) {
        return unanswered.kind() == NetworkException::Kind::timeout
                || unanswered.kind() == NetworkException::Kind::httpProtocol
                || unanswered.kind() == NetworkException::Kind::answerTooLarge;
    } catch (...) {
        return false;
    }
}

QString unconfirmedText()
{
    return QStringLiteral("送信を確認できませんでした。届いていれば、まもなく表示されます");
}

ReplyTo replySummary(const Message &target)
{
    return ReplyTo(false, target.sender(), MessageComposer::previewText(target));
}

// One entry of the options sheet: a title, a grey subtitle, and what pressing it answers.
QPushButton *sheetEntry(const QString &name, LineIcon icon, const QColor &iconColor,
                        const QString &title, const QString &subtitle, bool checked, int result)
{
    QString label = title;
    if (!subtitle.isEmpty())
        label += QLatin1Char('\n') + subtitle;
    auto *entry = new QPushButton(lineIcon(icon, iconColor, 22), label);
    entry->setObjectName(name);
    entry->setFlat(true);
    entry->setCheckable(false);
    entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 16px; }"));
    if (checked)
        entry->setAccessibleDescription(QStringLiteral("選択中"));
    QObject::connect(entry, &QPushButton::clicked, entry,
                     [entry, result] { OverlayHost::closeModal(entry, result); });
    return entry;
}

} // namespace

Message MessageComposer::_optimisticMessage(const QString &content,
                                            const std::optional<Message> &replyTarget,
                                            const MessageSendOptions &options,
                                            const QList<Attachment> &attachments) const
{
    Message::Fields fields;
    fields.attachments = attachments;
    fields.userId = AuthService::userId().value_or(0);
    fields.content = content;
    fields.sender = AuthService::userName().value_or(QStringLiteral("自分"));
    fields.senderType = QStringLiteral("user");
    fields.createdAt = localNowText();
    if (replyTarget)
        fields.replyTo = replySummary(*replyTarget);
    fields.mentionUserIds = options.mentions;
    fields.mentionAll = options.mentionAll;
    fields.sendStatus = MessageSendStatus::sending;
    return Message(std::move(fields));
}

QCoro::Task<> MessageComposer::_sendMessage()
{
    if (_sending)
        co_return;
    const QString text = _text->toPlainText().trimmed();
    const QList<PickedFile> files = _pendingFiles;
    if (text.isEmpty() && files.isEmpty())
        co_return;
    Kept kept;
    kept.text = text;
    kept.files = files;
    kept.replyTarget = _replyTarget;
    kept.notifyNow = _notifyNow;
    kept.notifyAt = _notifyAt;
    kept.mentionMap = _mentionMap;
    kept.mentionAll = _mentionAll;
    const Mentions mentions = _resolveMentions(text);
    MessageSendOptions options;
    options.notifyNow = _notifyNow;
    options.notifyAt = _notifyAt;
    options.mentions = mentions.userIds;
    options.mentionAll = mentions.all;
    std::optional<qint64> replyId;
    if (_replyTarget)
        replyId = _replyTarget->id();

    _sending = true;
    _text->clear();
    _pendingFiles.clear();
    _replyTarget.reset();
    _notifyNow = false;
    _notifyAt.reset();
    _mentionMap.clear();
    _mentionAll = false;
    _refresh();
    _hideMentionOverlay();

    MessageListModel *list = _conversation.messages;
    std::exception_ptr failure;
    bool unconfirmed = false;
    if (files.isEmpty()) {
        const Message optimistic = _optimisticMessage(text, kept.replyTarget, options);
        const quint64 optimisticKey = list->appendOptimistic(optimistic);
        emit scrollToBottomRequested();
        const std::optional<TaskOutcome<Message>> sent =
                co_await guardedStep(this,
                                     outcomeOf(ChatApiService::sendMessage(
                                             _conversation.roomId, text, replyId, options)));
        if (!sent)
            co_return;
        if (sent->value)
            _markSent(optimisticKey, optimistic, *sent->value);
        failure = sent->failure;
        unconfirmed = failure && mayHaveBeenStored(failure);
        if (unconfirmed)
            _markUnconfirmed(optimisticKey, optimistic);
        else if (failure)
            list->removeKey(optimisticKey);
    } else {
        const std::optional<TaskOutcome<bool>> sent = co_await guardedStep(
                this, outcomeOf(_sendWithFiles(text, files, replyId, options, kept.replyTarget)));
        if (!sent)
            co_return;
        failure = sent->failure;
        unconfirmed = sent->value && *sent->value;
    }
    if (unconfirmed) {
        // Left as it is: the row says so, and the hub's copy takes its place when it comes.
        showAppMessage(this, unconfirmedText());
    } else if (failure) {
        _restore(kept);
        showAppMessage(this, QStringLiteral("送信に失敗しました: ") + userFacingError(failure));
    } else {
        emit scrollToBottomRequested();
    }
    _sending = false;
    _refresh();
}

// Uploads the files one after the other, then sends the message that carries them. Answers
// true when that send ended without an answer: the message is then listed as unconfirmed.
QCoro::Task<bool> MessageComposer::_sendWithFiles(QString text, QList<PickedFile> files,
                                                  std::optional<qint64> replyId,
                                                  MessageSendOptions options,
                                                  std::optional<Message> replyTarget)
{
    const qint64 roomId = _conversation.roomId;
    QList<Attachment> attachments;
    for (const PickedFile &file : files) {
        const QJsonObject answer = co_await ChatApiService::uploadChatFile(file, roomId);
        const QJsonValue path = answer.value(QStringLiteral("file_path"));
        std::optional<QString> storedPath;
        if (path.isString())
            storedPath = path.toString();
        const QString url = answer.value(QStringLiteral("file_url")).toString();
        attachments.append(Attachment(url, storedPath, file.name, file.size,
                                      ChatApiService::guessAttachmentType(file.name)));
    }
    const std::optional<TaskOutcome<Message>> outcome =
            co_await guardedStep(this,
                                 outcomeOf(ChatApiService::sendMessageWithAttachments(
                                         roomId, text, attachments, replyId, options)));
    if (!outcome)
        co_return false;
    const TaskOutcome<Message> &sent = *outcome;
    MessageListModel *list = _conversation.messages;
    if (sent.failure && mayHaveBeenStored(sent.failure)) {
        const Message shown = _optimisticMessage(text, replyTarget, options, attachments);
        _markUnconfirmed(list->appendOptimistic(shown), shown);
        co_return true;
    }
    if (sent.failure)
        std::rethrow_exception(sent.failure);
    const Message &created = *sent.value;
    const bool listed = created.id() && list->containsId(*created.id());
    if (!listed)
        list->appendNew(QList<Message>({created}));
    co_return false;
}

void MessageComposer::_markUnconfirmed(quint64 optimisticKey, const Message &optimistic)
{
    _conversation.messages->replaceKey(
            optimisticKey, optimistic.copyWith(std::nullopt, MessageSendStatus::unconfirmed));
}

void MessageComposer::_markSent(quint64 optimisticKey, const Message &optimistic,
                                const Message &created)
{
    MessageListModel *list = _conversation.messages;
    if (list->rowOfKey(optimisticKey) < 0)
        return;
    if (created.id() && list->containsId(*created.id())) {
        list->removeKey(optimisticKey);
        return;
    }
    const Message &shown = created.id() ? created : optimistic;
    list->replaceKey(optimisticKey, shown.copyWith(std::nullopt, MessageSendStatus::sent));
}

void MessageComposer::_restore(const Kept &kept)
{
    // What was typed while the send ran stays; the text that failed goes back in front of it.
    if (_text->toPlainText().trimmed().isEmpty()) {
        _text->setPlainText(kept.text);
        _text->moveCursor(QTextCursor::End);
    } else {
        QTextCursor cursor = _text->textCursor();
        const int position = cursor.position();
        const QString prefix = kept.text + QLatin1Char('\n');
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(prefix);
        cursor.setPosition(position + int(prefix.size()));
        _text->setTextCursor(cursor);
    }
    _pendingFiles.append(kept.files);
    // Choices made for the next message meanwhile are kept over the failed one's.
    if (!_replyTarget)
        _replyTarget = kept.replyTarget;
    if (!_notifyNow && !_notifyAt) {
        _notifyNow = kept.notifyNow;
        _notifyAt = kept.notifyAt;
    }
    for (const auto &picked : kept.mentionMap) {
        if (!_mentionMap.contains(picked))
            _mentionMap.append(picked);
    }
    _mentionAll = _mentionAll || kept.mentionAll;
}

QCoro::Task<> MessageComposer::_saveEdit()
{
    if (!_editingMessage || !_editingMessage->id() || _sending)
        co_return;
    const QString text = _text->toPlainText().trimmed();
    if (text.isEmpty() && _editingAttachments.isEmpty())
        co_return;
    const qint64 messageId = *_editingMessage->id();
    const QList<Attachment> attachments = _editingAttachments;
    _sending = true;
    _refresh();
    const std::optional<TaskOutcome<Message>> saved = co_await guardedStep(
            this, outcomeOf(ChatApiService::updateMessage(messageId, text, attachments)));
    if (!saved)
        co_return;
    if (saved->value) {
        _conversation.messages->replaceById(*saved->value);
        _editingMessage.reset();
        _text->clear();
        _editingAttachments.clear();
    } else {
        showAppMessage(this,
                       QStringLiteral("更新に失敗しました: ") + userFacingError(saved->failure));
    }
    _sending = false;
    _refresh();
}

QCoro::Task<> MessageComposer::_sendSticker(QString emoji)
{
    if (_sending || _editingMessage)
        co_return;
    const std::optional<Message> replyTarget = _replyTarget;
    std::optional<qint64> replyId;
    if (replyTarget)
        replyId = replyTarget->id();
    const Message optimistic = _optimisticMessage(emoji, replyTarget, MessageSendOptions());
    _sending = true;
    _stickerPanelOpen = false;
    _replyTarget.reset();
    MessageListModel *list = _conversation.messages;
    const quint64 key = list->appendOptimistic(optimistic);
    _refresh();
    emit scrollToBottomRequested();
    const std::optional<TaskOutcome<Message>> sent = co_await guardedStep(
            this, outcomeOf(ChatApiService::sendMessage(_conversation.roomId, emoji, replyId)));
    if (!sent)
        co_return;
    if (sent->value) {
        _markSent(key, optimistic, *sent->value);
        emit scrollToBottomRequested();
    } else if (mayHaveBeenStored(sent->failure)) {
        _markUnconfirmed(key, optimistic);
        showAppMessage(this, unconfirmedText());
    } else {
        list->removeKey(key);
        if (!_replyTarget)
            _replyTarget = replyTarget;
        showAppMessage(this,
                       QStringLiteral("送信に失敗しました: ") + userFacingError(sent->failure));
    }
    _sending = false;
    _refresh();
}

QCoro::Task<> MessageComposer::_pickFiles()
{
    const std::optional<StorageQuota> quota =
            _conversation.storageQuota ? _conversation.storageQuota() : std::nullopt;
    if (quota && quota->over()) {
        showAppMessage(this,
                       QStringLiteral("チャットの保存容量(1GB)の上限に達しました。ファイルを削除"
                                      "するか、組織の管理者にお問い合わせください。"));
        co_return;
    }
    if (_pendingFiles.size() >= maxPendingFiles) {
        showAppMessage(this, QStringLiteral("添付できるファイルは最大10個までです"));
        co_return;
    }
    FilePicker picker = _filePicker;
    if (!picker)
        picker = [](QWidget *context) { return chooseFilesToSend(context); };
    const std::optional<TaskOutcome<std::optional<QList<PickedFile>>>> chosen =
            co_await guardedStep(this, outcomeOf(picker(this)));
    if (!chosen)
        co_return;
    if (chosen->failure) {
        DebugLogger::instance().log(QStringLiteral("ファイル添付: ファイル選択に失敗"),
                                    errorText(chosen->failure));
        showAppMessage(this, QStringLiteral("ファイルを選択できませんでした"));
        co_return;
    }
    if (!chosen->value || !*chosen->value)
        co_return;
    _addPickedFiles(**chosen->value);
}

void MessageComposer::_addPickedFiles(const QList<PickedFile> &files)
{
    const int room = maxPendingFiles - int(_pendingFiles.size());
    if (files.size() > room) {
        showAppMessage(this,
                       QStringLiteral("最大10個まで。あと ") + QString::number(room)
                               + QStringLiteral(" 個追加できます"));
    }
    _pendingFiles.append(files.mid(0, room));
    _refresh();
}

QCoro::Task<> MessageComposer::_showOptionsSheet()
{
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    const std::optional<StorageQuota> quota =
            _conversation.storageQuota ? _conversation.storageQuota() : std::nullopt;
    const bool over = quota && quota->over();
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("composerOptionsSheet"));
    sheet->setAttribute(Qt::WA_StyledBackground);
    sheet->setStyleSheet(QStringLiteral("#composerOptionsSheet { background: white; }"));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    layout->addWidget(sheetEntry(
            QStringLiteral("composerOptionAttach"), LineIcon::article,
            over ? QColor(Qt::gray) : appTheme().navy, QStringLiteral("ファイルを添付"),
            over ? QStringLiteral("保存容量の上限に達しています") : QString(), false, 1));
    auto *divider = new QFrame(sheet);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    layout->addWidget(divider);
    QPushButton *now = sheetEntry(QStringLiteral("composerOptionNotifyNow"), LineIcon::bell,
                                  appTheme().navy, QStringLiteral("すぐ通知"),
                                  QStringLiteral("通知時間外でもすぐに通知します"), _notifyNow, 2);
    if (_notifyNow) {
        auto *mark = new QLabel(now);
        mark->setObjectName(QStringLiteral("composerNotifyNowCheck"));
        mark->setPixmap(lineIconPixmap(LineIcon::check, appTheme().navy, 20));
        auto *markLayout = new QHBoxLayout(now);
        markLayout->setContentsMargins(0, 0, 16, 0);
        markLayout->addStretch(1);
        markLayout->addWidget(mark);
    }
    layout->addWidget(now);
    layout->addWidget(sheetEntry(QStringLiteral("composerOptionNotifyAt"), LineIcon::clock,
                                 appTheme().navy, QStringLiteral("日時を指定して通知"),
                                 _notifyAt ? formatNotifyAt(*_notifyAt) + QStringLiteral(" に通知")
                                           : QString(),
                                 false, 3));
    const std::optional<QVariant> picked = co_await guardedStep(this, host->showBottomSheet(sheet));
    if (!picked || !picked->isValid())
        co_return;
    const int choice = picked->toInt();
    if (choice == 1)
        co_await _pickFiles();
    else if (choice == 2)
        _setNotifyNow(!_notifyNow);
    else if (choice == 3)
        co_await _pickNotifyAt();
}

void MessageComposer::_setNotifyNow(bool on)
{
    _notifyNow = on;
    if (on)
        _notifyAt.reset();
    _refresh();
}

QCoro::Task<> MessageComposer::_pickNotifyAt()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate last = now.addSecs(notifyAtReachSeconds).date();
    const std::optional<std::optional<QDate>> day =
            co_await guardedStep(this, pickDate(this, now.date(), now.date(), last));
    if (!day || !*day)
        co_return;
    const QTime start = now.addSecs(60).time();
    const QTime initial(start.hour(), start.minute());
    const std::optional<std::optional<QTime>> time =
            co_await guardedStep(this, pickTimeOfDay(this, initial));
    if (!time || !*time)
        co_return;
    const QDateTime chosen(**day, QTime((*time)->hour(), (*time)->minute()));
    if (chosen <= now) {
        showAppMessage(this, QStringLiteral("未来の日時を指定してください"));
        co_return;
    }
    _notifyAt = chosen;
    _notifyNow = false;
    _refresh();
}
