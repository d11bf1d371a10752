// The composer's sends: text and files, the edit save, the sticker, and the choices that go
// with the next message (files, notify timing).
#include "chat/screens/message_composer.h"

#include "auth/auth_service.h"
#include "chat/screens/message_list_model.h"
#include "chat/services/chat_api_service.h"
#include "chat/services/message_read_back.h"
#include "chat/services/unsettled_sends.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/file_dialog_choice.h"
#include "utils/guarded_step.h"
#include "utils/hub_refusal.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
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
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The furthest a notify time may lie ahead: thirty days of seconds (2,592,000). `_pickNotifyAt`
// turns it into the last day the date picker offers.
constexpr qint64 notifyAtReachSeconds = 30 * 24 * 60 * 60;

// The optimistic row's creation time, in local time to the millisecond and with no zone offset. It
// stands only until the hub's copy replaces the row.
QString localNowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Kept out of the coroutine bodies, as every non-ASCII literal.
QString sendFailedText(const std::exception_ptr &failure)
{
    return QStringLiteral("送信に失敗しました: ") + userFacingError(failure);
}

// `_onSendConfirmed` withdraws a notice by this same text, so the text shown and the text
// withdrawn must be built the same way here.
QString unconfirmedText()
{
    return unknownOutcomeText(QStringLiteral("メッセージ"));
}

QString editFailedPrefix()
{
    return QStringLiteral("更新に失敗しました: ");
}

QString editChangeName()
{
    return QStringLiteral("メッセージの編集");
}

QString takenBackText()
{
    return QStringLiteral("送信できなかったメッセージを入力欄に戻しました");
}

// An upload that ended without an answer may have stored its file; the message was not sent.
QString filesMayBeOnHubText()
{
    // Added to the refusal or taken-back notice when any of the sends involved has
    // `filesMayBeOnHub` set.
    return QStringLiteral("（添付ファイルはサーバーに届いている場合があります。"
                          "ルームのファイルを確かめてから送ってください）");
}

// The reply header of an optimistic row, built from the target's sender and its one-line preview.
ReplyTo replySummary(const Message &target)
{
    return ReplyTo(false, target.sender(), MessageComposer::previewText(target));
}

// One entry of the options sheet: a title, a grey subtitle, and what pressing it answers.
QPushButton *sheetEntry(const QString &name, LineIcon icon, const QColor &iconColor,
                        const QString &title, const QString &subtitle, bool checked, int result)
{
    QString label = title;
    // The subtitle goes on a second line only when there is one, so an entry without it keeps a
    // single line.
    if (!subtitle.isEmpty())
        label += QLatin1Char('\n') + subtitle;
    auto *entry = new QPushButton(lineIcon(icon, iconColor, 22), label);
    entry->setObjectName(name);
    entry->setFlat(true);
    entry->setCheckable(false);
    // The keyboard focus (the sheet opens on its first entry) shows as the navy tint of the
    // app's other focus marks, not as the style's focus frame.
    entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 16px;"
                                        " border: none; border-radius: 0; outline: none; }"
                                        "QPushButton:hover, QPushButton:focus"
                                        " { background: rgba(33, 58, 112, 20); }"));
    // `checked` only sets the accessible description; the visible check mark for "notify now" is
    // added by `_showOptionsSheet` itself.
    if (checked)
        entry->setAccessibleDescription(QStringLiteral("選択中"));
    // Pressing the entry closes the sheet with `result`, which `_showOptionsSheet` reads back as
    // 1, 2 or 3.
    QObject::connect(entry, &QPushButton::clicked, entry,
                     [entry, result] { OverlayHost::closeModal(entry, result); });
    return entry;
}

} // namespace

// The row shown before the hub answers. It has no hub id, so `_newestListedId` skips it;
// `localSendId` ties it to its UnsettledSends record for `settleLocalSend` and `removeLocalSend`.
Message MessageComposer::_optimisticMessage(quint64 localId, const QString &content,
                                            const std::optional<Message> &replyTarget,
                                            const MessageSendOptions &options,
                                            const QList<Attachment> &attachments) const
{
    Message::Fields fields;
    fields.attachments = attachments;
    // With no signed-in user known, the row gets user id 0 and the sender "自分".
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
    fields.localSendId = localId;
    return Message(std::move(fields));
}

// Scans every row and keeps the largest hub id; optimistic rows have none. Rows with ids 5, 9 and
// 7 plus one optimistic row give 9; an empty list gives nothing.
std::optional<qint64> MessageComposer::_newestListedId() const
{
    std::optional<qint64> newest;
    const MessageListModel *list = _conversation.messages;
    for (int row = 0; row < list->count(); ++row) {
        const std::optional<qint64> id = list->messageAt(row).id();
        if (id && (!newest || *id > *newest))
            newest = id;
    }
    return newest;
}

// Returns the incremented run, which `_deliver` reads from `_sendRun` right after. So `_beginSend`
// must come before `_deliver`, or the two would disagree.
quint64 MessageComposer::_beginSend(std::optional<quint64> localId)
{
    _sending = true;
    _activeSend = localId;
    _refresh();
    return ++_sendRun;
}

// A stale run means a newer send began after this one freed the composer, late or confirmed. For
// example, run 3 times out, run 4 begins, and run 3's answer then leaves run 4's block in place.
void MessageComposer::_endSend(quint64 run)
{
    if (run != _sendRun)
        return;
    _sending = false;
    _activeSend.reset();
    _refresh();
}

void MessageComposer::_onSendConfirmed(quint64 localId, qint64 roomId, const Message &copy)
{
    // Confirmations of other rooms' sends belong to those rooms' composers.
    if (roomId != _conversation.roomId)
        return;
    _conversation.messages->settleLocalSend(localId, copy);
    // Whatever said that a send was not confirmed is past.
    withdrawAppMessage(unconfirmedText());
    // The hub has the message: however its request ends, the next send may go.
    if (_activeSend == localId)
        _endSend(_sendRun);
}

// A record that is gone or belongs to another room is ignored. A listed record refreshes its row.
// An unlisted one (a message with files) that this composer is not running may have failed, so it
// is offered to be taken back.
void MessageComposer::_onSendChanged(quint64 localId)
{
    const UnsettledSends::Send *send = UnsettledSends::instance().find(localId);
    if (!send || send->roomId != _conversation.roomId)
        return;
    if (send->listed)
        _conversation.messages->showLocalSend(send->shown);
    else if (_activeSend != localId)
        _takeBackUnlisted();
}

void MessageComposer::_takeBackUnlisted()
{
    // While an edit runs they wait for the next time the room opens.
    if (_editingMessage)
        return;
    UnsettledSends &sends = UnsettledSends::instance();
    bool takenBack = false;
    bool filesMayBeOnHub = false;
    for (const UnsettledSends::Send &send : sends.ofRoom(_conversation.roomId)) {
        // One that a composer holds already stays there.
        if (send.listed || send.shown.sendStatus() != MessageSendStatus::failed
            || _activeSend == send.localId() || send.offeredTo)
            continue;
        const MessageDraft draft = send.draft;
        filesMayBeOnHub = filesMayBeOnHub || send.filesMayBeOnHub;
        // Marking the send as offered keeps it from being restored twice, by this composer or by
        // another conversation of the room.
        sends.offerBack(send.localId(), this);
        // Several drafts stack: with A restored first and B second, the field reads "B", a new
        // line, then "A".
        _restore(draft);
        takenBack = true;
    }
    if (!takenBack)
        return;
    _refresh();
    showAppMessage(this, takenBackText() + (filesMayBeOnHub ? filesMayBeOnHubText() : QString()));
}

void MessageComposer::_onSendRemoved(quint64 localId)
{
    _conversation.messages->removeLocalSend(localId);
}

// Listed sends get their rows back first; unlisted failed ones go into the field.
void MessageComposer::relistUnsettled()
{
    for (const UnsettledSends::Send &send :
         UnsettledSends::instance().ofRoom(_conversation.roomId)) {
        if (send.listed)
            _conversation.messages->showLocalSend(send.shown);
    }
    _takeBackUnlisted();
}

QCoro::Task<> MessageComposer::_sendMessage()
{
    // A second send shortcut while a send runs does nothing, and the typed text stays in the
    // field.
    if (_sending)
        co_return;
    // Whitespace-only text with no files sends nothing.
    const QString text = _text->toPlainText().trimmed();
    const QList<PickedFile> files = _pendingFiles;
    if (text.isEmpty() && files.isEmpty())
        co_return;
    // The draft keeps the composer's own state (including the raw mention picks) so that a refusal
    // can put it back as it was. The options carry the mentions resolved from the text.
    MessageDraft draft;
    draft.text = text;
    draft.files = files;
    draft.replyTarget = _replyTarget;
    draft.notifyNow = _notifyNow;
    draft.notifyAt = _notifyAt;
    draft.mentionMap = _mentionMap;
    draft.mentionAll = _mentionAll;
    const Mentions mentions = _resolveMentions(text);
    UnsettledSends::Send send;
    send.userId = AuthService::userId().value_or(0);
    send.roomId = _conversation.roomId;
    send.draft = draft;
    send.options.notifyNow = _notifyNow;
    send.options.notifyAt = _notifyAt;
    send.options.mentions = mentions.userIds;
    send.options.mentionAll = mentions.all;
    if (_replyTarget)
        send.replyId = _replyTarget->id();
    // Only hub messages newer than this id can later confirm or disprove the send.
    send.newestIdBefore = _newestListedId();
    UnsettledSends &sends = UnsettledSends::instance();
    const quint64 localId = sends.nextLocalId();
    // What was offered back goes with this send, as far as the user kept it.
    sends.discardOffered(this);

    // The composer is cleared before the request, so that anything typed meanwhile starts a new
    // message; `_restore` merges the two on a refusal.
    _text->clear();
    _pendingFiles.clear();
    _replyTarget.reset();
    _notifyNow = false;
    _notifyAt.reset();
    _mentionMap.clear();
    _mentionAll = false;
    // Must run before `_deliver`, which captures `_sendRun` as its run.
    _beginSend(localId);
    _hideMentionOverlay();

    send.shown = _optimisticMessage(localId, text, draft.replyTarget, send.options);
    if (files.isEmpty()) {
        sends.add(send);
        _conversation.messages->appendOptimistic(send.shown);
        emit scrollToBottomRequested();
    } else {
        // No row for a message with files until the hub has answered. The record is kept
        // before the uploads, so that the message is sent, or offered back, also when the room
        // closes while they run.
        send.listed = false;
        // The record carries the files, so that UnsettledSends can upload them even if the room
        // closes meanwhile.
        send.filesToUpload = files;
        sends.add(send);
    }
    co_await _deliver(localId, draft, true);
}

// The timer starts only when UnsettledSends reports this send's message request, so upload time
// does not count toward `_answerWait`. The timer is the connection's context, so deleting it cuts
// both connections.
QTimer *MessageComposer::_waitForAnswer(quint64 localId, quint64 run,
                                        const std::shared_ptr<bool> &late)
{
    auto *wait = new QTimer(this);
    wait->setSingleShot(true);
    connect(&UnsettledSends::instance(), &UnsettledSends::messageSending, wait,
            [wait, localId](quint64 sending) {
                if (sending == localId)
                    wait->start();
            });
    connect(wait, &QTimer::timeout, this, [this, localId, run, late] {
        const UnsettledSends::Send *send = UnsettledSends::instance().find(localId);
        // Nothing when the record is gone, the row no longer reads as sending, or a newer run has
        // begun.
        if (!send || send->shown.sendStatus() != MessageSendStatus::sending || run != _sendRun)
            return;
        *late = true;
        UnsettledSends::instance().answerLate(localId);
        showAppMessage(this, unconfirmedText());
        _endSend(run);
    });
    wait->setInterval(_answerWait);
    return wait;
}

QCoro::Task<> MessageComposer::_deliver(quint64 localId, MessageDraft draft, bool giveBackText)
{
    const quint64 run = _sendRun;
    const auto late = std::make_shared<bool>(false);
    // The timer is a child of the composer; a QPointer turns null if the timer is destroyed, so
    // the later delete is harmless.
    const QPointer<QTimer> answerWait = _waitForAnswer(localId, run, late);
    const std::optional<UnsettledSends::Delivery> delivered =
            co_await guardedStep(this, UnsettledSends::deliver(localId));
    // When `guardedStep` yields nothing, the coroutine stops without touching the composer again.
    if (!delivered)
        co_return;
    // Once the answer is in, the timer must not fire and mark the row late.
    delete answerWait.data();
    switch (delivered->outcome) {
    case UnsettledSends::Outcome::sent:
        emit scrollToBottomRequested();
        break;
    case UnsettledSends::Outcome::alreadyConfirmed:
        // The hub's copy stands in the list already; a late failure is no failure.
        break;
    case UnsettledSends::Outcome::unconfirmed:
        // Left as it is: the row says so, and the hub's copy takes its place when it comes.
        if (!*late)
            showAppMessage(this, unconfirmedText());
        break;
    case UnsettledSends::Outcome::refused: {
        bool filesMayBeOnHub = false;
        // Unless another conversation of the room has taken it back already.
        if (const UnsettledSends::Send *send = UnsettledSends::instance().find(localId)) {
            filesMayBeOnHub = send->filesMayBeOnHub;
            // Text sends are offered back and restored. A sticker's record is dropped, and only
            // its reply target returns, and only when none was chosen since.
            if (giveBackText) {
                UnsettledSends::instance().offerBack(localId, this);
                _restore(draft);
            } else {
                UnsettledSends::instance().remove(localId);
                if (!_replyTarget)
                    _replyTarget = draft.replyTarget;
            }
        }
        showAppMessage(this,
                       sendFailedText(delivered->failure)
                               + (filesMayBeOnHub ? filesMayBeOnHubText() : QString()));
        break;
    }
    }
    // Does nothing if the timer or a confirmation already freed the composer and a newer send
    // began.
    _endSend(run);
}

void MessageComposer::resendFailed(quint64 localSendId)
{
    UnsettledSends &sends = UnsettledSends::instance();
    const UnsettledSends::Send *send = sends.find(localSendId);
    // Only this room's failed rows, and only while no send or edit holds the composer.
    if (_sending || _editingMessage || !send || send->roomId != _conversation.roomId
        || send->shown.sendStatus() != MessageSendStatus::failed)
        return;
    const MessageDraft draft = send->draft;
    // A sticker's draft holds neither text nor files, as `_sendSticker` builds it; its emoji lives
    // only in the row.
    const bool sticker = draft.text.isEmpty() && draft.files.isEmpty();
    // Sent again now, it is the newest message: its row goes after every other (shown again as
    // sending), and only a copy newer than what is listed now confirms it.
    _conversation.messages->removeLocalSend(localSendId);
    // The new newest id means only hub messages listed after this moment can settle the resend.
    sends.sendAgain(localSendId, _newestListedId());
    _beginSend(localSendId);
    emit scrollToBottomRequested();
    // Called from a plain function, so the coroutine runs on its own. Stickers pass false, so a
    // refusal drops them instead of restoring an empty draft.
    runUnawaited(_deliver(localSendId, draft, !sticker));
}

void MessageComposer::takeBackFailed(quint64 localSendId)
{
    UnsettledSends &sends = UnsettledSends::instance();
    const UnsettledSends::Send *send = sends.find(localSendId);
    if (!send || send->roomId != _conversation.roomId
        || send->shown.sendStatus() != MessageSendStatus::failed)
        return;
    // While editing, the field holds the edit's text, so the failed text is not mixed into it.
    if (_editingMessage) {
        showAppMessage(this, QStringLiteral("編集を終えてから入力欄に戻してください"));
        return;
    }
    MessageDraft draft = send->draft;
    // A sticker comes back as its emoji.
    if (draft.text.isEmpty() && draft.files.isEmpty())
        draft.text = send->shown.content();
    sends.offerBack(localSendId, this);
    _restore(draft);
    _refresh();
    _text->setFocus();
}

// With the field showing "hi", the caret at 2, and "old" kept, the field becomes "old", a new
// line, then "hi". The caret moves to 2 + 4 = 6, still just after "hi".
void MessageComposer::_restore(const MessageDraft &kept)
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
    // Restored files go after any picked since the send.
    _pendingFiles.append(kept.files);
    // Choices made for the next message meanwhile are kept over the failed one's.
    if (!_replyTarget)
        _replyTarget = kept.replyTarget;
    // Both notify fields come back together, and only if neither was chosen meanwhile, so they
    // never mix between the two messages.
    if (!_notifyNow && !_notifyAt) {
        _notifyNow = kept.notifyNow;
        _notifyAt = kept.notifyAt;
    }
    // Picks are merged without duplicates, keeping the order of the first pick.
    for (const auto &picked : kept.mentionMap) {
        if (!_mentionMap.contains(picked))
            _mentionMap.append(picked);
    }
    _mentionAll = _mentionAll || kept.mentionAll;
}

QCoro::Task<> MessageComposer::_saveEdit()
{
    // Only a hub message (one with an id) can be saved. Empty text is allowed while attachments
    // remain.
    if (!_editingMessage || !_editingMessage->id() || _sending)
        co_return;
    const QString text = _text->toPlainText().trimmed();
    if (text.isEmpty() && _editingAttachments.isEmpty())
        co_return;
    const qint64 messageId = *_editingMessage->id();
    const QList<Attachment> attachments = _editingAttachments;
    // Sets `_sending` directly rather than through `_beginSend`: the run count stays untouched, no
    // answer timer runs, and the edit holds the composer until its answer and any read-back end.
    _sending = true;
    _refresh();
    const std::optional<TaskOutcome<Message>> saved = co_await guardedStep(
            this, outcomeOf(ChatApiService::updateMessage(messageId, text, attachments)));
    if (!saved)
        co_return;
    if (saved->value) {
        _conversation.messages->replaceById(*saved->value);
        _finishEdit();
    } else {
        showAppMessage(this,
                       changeFailureText(editFailedPrefix(), editChangeName(), saved->failure));
        // When the failure does not prove the hub refused the edit, the hub's copy is read back to
        // learn what it holds.
        if (!provesHubRefusal(saved->failure))
            co_await _readBackEdit(messageId, text);
    }
    _sending = false;
    _refresh();
}

// Does not refresh; `_saveEdit` refreshes once any read-back has finished.
void MessageComposer::_finishEdit()
{
    _editingMessage.reset();
    _text->clear();
    _editingAttachments.clear();
}

QCoro::Task<> MessageComposer::_readBackEdit(qint64 messageId, QString text)
{
    const std::optional<TaskOutcome<MessageReadBack::Found>> read = co_await guardedStep(
            this, outcomeOf(MessageReadBack::find(_conversation.roomId, messageId)));
    // A failed read-back changes nothing; the edit stays open to be saved again.
    if (!read || read->failure)
        co_return;
    const MessageReadBack::Found &found = *read->value;
    if (found.state == MessageReadBack::State::gone) {
        _conversation.messages->removeById(messageId);
        // The edit ends only if the composer still edits this message; the person may have moved
        // on during the read-back.
        if (_editingMessage && _editingMessage->id() == messageId)
            _finishEdit();
        co_return;
    }
    // States other than gone and held leave the row and the edit as they are.
    if (found.state != MessageReadBack::State::held)
        co_return;
    // The row shows what the hub holds; an edit it holds is done, any other stays to be saved.
    _conversation.messages->replaceById(*found.copy);
    // Text is compared trimmed on both sides, since `_saveEdit` sent the trimmed text.
    if (_editingMessage && _editingMessage->id() == messageId
        && found.copy->content().trimmed() == text)
        _finishEdit();
}

QCoro::Task<> MessageComposer::_sendSticker(QString emoji)
{
    // Also refused while editing, since the reply state and the field belong to the edit.
    if (_sending || _editingMessage)
        co_return;
    UnsettledSends &sends = UnsettledSends::instance();
    const quint64 localId = sends.nextLocalId();
    UnsettledSends::Send send;
    send.userId = AuthService::userId().value_or(0);
    send.roomId = _conversation.roomId;
    // Only the message answered goes back on a refusal: the sticker is picked again.
    send.draft.replyTarget = _replyTarget;
    if (_replyTarget)
        send.replyId = _replyTarget->id();
    send.newestIdBefore = _newestListedId();
    // Default options: a sticker carries no notify choice and no mentions. The field's text stays
    // untouched.
    send.shown = _optimisticMessage(localId, emoji, _replyTarget, MessageSendOptions());
    const MessageDraft draft = send.draft;
    _stickerPanelOpen = false;
    _replyTarget.reset();
    sends.add(send);
    _conversation.messages->appendOptimistic(send.shown);
    _beginSend(localId);
    emit scrollToBottomRequested();
    co_await _deliver(localId, draft, false);
}

QCoro::Task<> MessageComposer::_pickFiles()
{
    // Without a quota callback, the quota check is skipped.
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
    // Without a test picker, the platform file dialog is used.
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
    // Both an absent value and a cancelled picker (empty inner optional) end quietly.
    if (!chosen->value || !*chosen->value)
        co_return;
    _addPickedFiles(**chosen->value);
}

void MessageComposer::_addPickedFiles(const QList<PickedFile> &files)
{
    // With 7 files pending there is room for 3. Picking 5 shows the notice and keeps only the
    // first 3.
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
    // Over quota, the attach entry is greyed and subtitled but still pressable; `_pickFiles`
    // checks again and shows the quota notice.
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
    // The check mark is laid over the right edge of the button through a layout on the button
    // itself.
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
    // An invalid value means the sheet closed without a choice.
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
    // Notifying now and notifying at a set time exclude each other.
    if (on)
        _notifyAt.reset();
    _refresh();
}

QCoro::Task<> MessageComposer::_pickNotifyAt()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Days from today through today plus thirty days can be picked.
    const QDate last = now.addSecs(notifyAtReachSeconds).date();
    const std::optional<std::optional<QDate>> day =
            co_await guardedStep(this, pickDate(this, now.date(), now.date(), last));
    if (!day || !*day)
        co_return;
    // The time picker opens one minute ahead, cut to the minute: at 09:05:40 it offers 09:06. At
    // 23:59:30 it offers 00:00, which on today's date the check below refuses.
    const QTime start = now.addSecs(60).time();
    const QTime initial(start.hour(), start.minute());
    const std::optional<std::optional<QTime>> time =
            co_await guardedStep(this, pickTimeOfDay(this, initial));
    if (!time || !*time)
        co_return;
    // Seconds are dropped, so a time in the current minute is already past. Picking today 09:05 at
    // 09:05:40 is refused.
    const QDateTime chosen(**day, QTime((*time)->hour(), (*time)->minute()));
    if (chosen <= now) {
        showAppMessage(this, QStringLiteral("未来の日時を指定してください"));
        co_return;
    }
    _notifyAt = chosen;
    _notifyNow = false;
    _refresh();
}
