// What the reader does with the messages of the conversation: the sender's profile, reactions,
// the action sheet (copy, reply, edit, delete) and the links in a text.

#include "chat/screens/chat_room_screen.h"

#include "auth/auth_service.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/services/chat_api_service.h"
#include "chat/services/message_read_back.h"
#include "chat/widgets/message_sheets.h"
#include "chat/widgets/user_profile_sheet.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/guarded_step.h"
#include "utils/hub_refusal.h"
#include "utils/open_external_url.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/utf8_text.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/guarded_step_message.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

QString reactionPrefix()
{
    return QStringLiteral("react:");
}

bool isOwnMessage(const Message &message)
{
    const std::optional<qint64> me = AuthService::userId();
    return me && message.userId() == *me;
}

// Built outside the coroutine that shows it: no brace-initialised lists in coroutine bodies.
AppDialog *deleteDialog()
{
    // The second argument is the button's result: _confirmDelete goes on only when the answer
    // equals QVariant(true), so the cancel button's false, or a dismissal, leaves the message
    // alone.
    AppDialogButton remove(utf8Text("削除"), true, true);
    remove.filled = true;
    const QList<AppDialogButton> buttons = {AppDialogButton(utf8Text("キャンセル"), false), remove};
    return new AppDialog(utf8Text("メッセージ削除"), utf8Text("このメッセージを削除しますか？"),
                         buttons);
}

} // namespace

void ChatRoomScreen::_connectRowActions()
{
    // With no row delegate nothing is connected, so none of the row gestures below reach this
    // screen.
    if (!_rowDelegate)
        return;
    MessageRowDelegate *rows = _rowDelegate;
    connect(rows, &MessageRowDelegate::resendRequested, this, [this](const Message &message) {
        // Only a message that has a local send id can be resent or taken back; the composer
        // matches it by that id, and a row without one is ignored.
        if (message.localSendId())
            _composer->resendFailed(*message.localSendId());
    });
    connect(rows, &MessageRowDelegate::takeBackRequested, this, [this](const Message &message) {
        if (message.localSendId())
            _composer->takeBackFailed(*message.localSendId());
    });
    connect(rows, &MessageRowDelegate::senderActivated, this,
            [this](const Message &message) { runUnawaited(_openSenderProfile(message)); });
    connect(rows, &MessageRowDelegate::reactButtonActivated, this,
            [this](const Message &message) { runUnawaited(_showReactionPicker(message)); });
    connect(rows, &MessageRowDelegate::reactionActivated, this,
            [this](const Message &message, const QString &emoji) {
                runUnawaited(_toggleReaction(message, emoji));
            });
    connect(rows, &MessageRowDelegate::reactionUsersRequested, this,
            [this](const MessageReaction &reaction) {
                runUnawaited(_showReactionUsers(reaction));
            });
    connect(rows, &MessageRowDelegate::actionsRequested, this, [this](const Message &message) {
        runUnawaited(_showMessageActions(message, std::nullopt));
    });
    connect(rows, &MessageRowDelegate::imageActionsRequested, this,
            [this](const Message &message, const Attachment &image) {
                runUnawaited(_showMessageActions(message, image));
            });
    connect(rows, &MessageRowDelegate::imageActivated, this,
            [this](const Message &, const Attachment &image) {
                // An image with no storage path still opens, with the proxy URL built from an
                // empty path.
                _openImage(ChatApiService::imageProxyUrl(image.path().value_or(QString())));
            });
    connect(rows, &MessageRowDelegate::fileActivated, this,
            [this](const Message &, const Attachment &file) {
                runUnawaited(_downloadAttachment(file));
            });
    connect(rows, &MessageRowDelegate::linkActivated, this, &ChatRoomScreen::_openLink);
    connect(rows, &MessageRowDelegate::phoneActivated, this,
            &ChatRoomScreen::confirmCallExtractedNumber);
    connect(rows, &MessageRowDelegate::parkPickupActivated, this,
            [this](const Message &, int slot) { confirmParkPickup(slot); });
    // Phone linkification follows the room and app variant at connect time;
    // confirmCallExtractedNumber checks the same rule again when a number is tapped.
    rows->setLinkPhones(_phoneLinkifyEnabled());
}

void ChatRoomScreen::_openLink(const QString &url)
{
    // Only http and https reach the browser; anything else is refused (and logged) there.
    openExternalUrl(url);
}

QCoro::Task<> ChatRoomScreen::_openSenderProfile(Message message)
{
    // Webhook messages have no user behind them, so no profile sheet opens.
    if (message.isWebhook())
        co_return;
    // A guarded pointer, so a navigator destroyed while the sheet is open is detected after the
    // wait instead of being used.
    QPointer<Navigator> navigator = Navigator::of(this);
    // Copied before the wait: the DM opens on the navigator that showed the sheet, even when
    // this page went meanwhile.
    const Options options = _options;
    const std::optional<ChatRoom> dm = co_await showUserProfileSheet(
            this, message.senderAvatarUrl(), message.sender(), _room.id(), message.userId());
    // An empty result means the sheet closed without asking for a direct message.
    if (!dm || !navigator)
        co_return;
    co_await navigator->push(new ChatRoomScreen(*dm, options));
}

QCoro::Task<> ChatRoomScreen::_showReactionPicker(Message message)
{
    // A message not yet stored by the hub has no id, and reactions need one, so nothing opens.
    if (!message.id())
        co_return;
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    const std::optional<QVariant> result =
            co_await guardedStep(this, host->showBottomSheet(MessageSheets::reactionPicker()));
    if (!result)
        co_return;
    const QString chosen = result->toString();
    // Picker results carry the emoji after the prefix: "react:👍" has the six-character prefix cut
    // off and toggles "👍"; any other value except "more" does nothing.
    if (chosen.startsWith(reactionPrefix()))
        co_await _toggleReaction(message, chosen.mid(reactionPrefix().size()));
    else if (chosen == QLatin1String("more"))
        co_await _showFullReactionPicker(message);
}

QCoro::Task<> ChatRoomScreen::_showFullReactionPicker(Message message)
{
    if (!message.id())
        co_return;
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    const std::optional<QVariant> result =
            co_await guardedStep(this, host->showBottomSheet(MessageSheets::fullReactionPicker()));
    if (!result)
        co_return;
    const QString chosen = result->toString();
    // The full picker offers no "more" entry of its own: only a prefixed reaction acts.
    if (chosen.startsWith(reactionPrefix()))
        co_await _toggleReaction(message, chosen.mid(reactionPrefix().size()));
}

QCoro::Task<> ChatRoomScreen::_showReactionUsers(MessageReaction reaction)
{
    // With no overlay host nothing is shown.
    if (OverlayHost *host = OverlayHost::of(this))
        co_await host->showBottomSheet(MessageSheets::reactionUsers(reaction));
}

QCoro::Task<> ChatRoomScreen::_toggleReaction(Message message, QString emoji)
{
    if (!message.id())
        co_return;
    // The id is copied out so the read-back and the list lookup below use it after the awaits.
    const qint64 id = *message.id();
    const std::optional<TaskOutcome<QList<MessageReaction>>> toggled =
            co_await guardedStep(this, outcomeOf(ChatApiService::toggleReaction(emoji, id)));
    if (!toggled)
        co_return;
    if (toggled->failure) {
        showAppMessage(this,
                       changeFailureText(utf8Text("リアクションに失敗しました: "),
                                         utf8Text("リアクション"), toggled->failure));
        // Toggled again blindly, a reaction the hub took would go: what it holds is shown.
        if (!provesHubRefusal(toggled->failure))
            co_await _readBackMessage(id);
        co_return;
    }
    // The listed copy may have changed meanwhile (an edit over the realtime connection).
    if (const Message *listed = _messages->findById(id))
        _messages->replaceById(listed->copyWith(*toggled->value));
}

QCoro::Task<> ChatRoomScreen::_readBackMessage(qint64 messageId)
{
    const std::optional<TaskOutcome<MessageReadBack::Found>> read =
            co_await guardedStep(this, outcomeOf(MessageReadBack::find(_room.id(), messageId)));
    if (!read)
        co_return;
    // A failed read-back is only logged: the list keeps what it shows and the user already saw the
    // failure message.
    if (read->failure) {
        DebugLogger::instance().log(
                QStringLiteral("ChatRoomScreen._readBackMessage: hub の内容を読めません id=")
                        + QString::number(messageId),
                errorText(read->failure));
        co_return;
    }
    switch (read->value->state) {
    case MessageReadBack::State::held:
        // A held copy replaces the listed one only while it is still listed, so a read-back never
        // brings back a message removed meanwhile.
        if (_messages->findById(messageId))
            _messages->replaceById(*read->value->copy);
        break;
    case MessageReadBack::State::gone:
        // The hub no longer has the message, so it leaves the list.
        _messages->removeById(messageId);
        break;
    // The read-back did not get an answer either way, so the list is left as it is.
    case MessageReadBack::State::notReached:
        break;
    }
}

QCoro::Task<> ChatRoomScreen::_showMessageActions(Message message,
                                                  std::optional<Attachment> faxImage)
{
    if (!message.id())
        co_return;
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    // Every own message can be edited, a text the row shows cut too: the composer takes it whole,
    // as copying does.
    const bool own = isOwnMessage(message);
    // The sheet offers the fax entry only for an image, copy only when there is text, and edit and
    // delete only for the user's own message.
    QWidget *sheet = MessageSheets::messageActions(faxImage.has_value(),
                                                   !message.content().isEmpty(), own, own);
    const std::optional<QVariant> result = co_await guardedStep(this, host->showBottomSheet(sheet));
    if (!result)
        co_return;
    const QString chosen = result->toString();
    // Each entry repeats the condition of its offer, so a result the sheet should not have
    // produced for this message does nothing.
    if (chosen.startsWith(reactionPrefix()))
        co_await _toggleReaction(message, chosen.mid(reactionPrefix().size()));
    else if (chosen == QLatin1String("more"))
        co_await _showFullReactionPicker(message);
    else if (chosen == QLatin1String("reply"))
        _onReplyRequested(message);
    else if (chosen == QLatin1String("fax") && faxImage)
        co_await _sendImageFax(*faxImage);
    else if (chosen == QLatin1String("copy"))
        _copyText(message);
    else if (chosen == QLatin1String("edit") && own)
        _onEditRequested(message);
    else if (chosen == QLatin1String("delete") && own)
        co_await _confirmDelete(message);
}

void ChatRoomScreen::_onReplyRequested(const Message &message)
{
    startReply(message);
}

void ChatRoomScreen::_onEditRequested(const Message &message)
{
    startEdit(message);
}

void ChatRoomScreen::_copyText(const Message &message)
{
    // The full content goes to the clipboard, not the shortened text a row may show.
    QGuiApplication::clipboard()->setText(message.content());
    showAppMessage(this, utf8Text("コピーしました"));
}

QCoro::Task<> ChatRoomScreen::_confirmDelete(Message message)
{
    if (!message.id())
        co_return;
    const std::optional<QVariant> answer =
            co_await guardedStep(this, AppDialog::ask(this, deleteDialog()));
    // Cancel, a dismissed dialog or a screen gone meanwhile all end here without any request.
    if (!answer || *answer != QVariant(true))
        co_return;
    const qint64 id = *message.id();
    const std::optional<TaskOutcome<void>> deleted =
            co_await guardedStep(this, outcomeOf(ChatApiService::deleteMessage(id)));
    if (!deleted)
        co_return;
    // Only a confirmed delete removes the row locally; on failure the row stays until the
    // read-back below decides.
    if (!deleted->failure) {
        _messages->removeById(id);
        co_return;
    }
    showAppMessage(this,
                   changeFailureText(utf8Text("削除に失敗しました: "), utf8Text("メッセージの削除"),
                                     deleted->failure));
    // As for reactions: unless the hub surely refused, it may have deleted the message, and the
    // read-back removes it when it is gone.
    if (!provesHubRefusal(deleted->failure))
        co_await _readBackMessage(id);
}
