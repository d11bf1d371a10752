#include "chat/services/unsettled_sends.h"

#include "auth/auth_service.h"
#include "chat/services/chat_api_service.h"
#include "chat/services/unsettled_send_store.h"
#include "utils/hub_refusal.h"
#include "utils/quit_holds.h"
#include "utils/task_outcome.h"

#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace {

// The entries of the uploaded files, in the order given.
QCoro::Task<QList<Attachment>> uploadAll(qint64 roomId, QList<PickedFile> files)
{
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
    co_return attachments;
}

QStringList attachmentUrls(const Message &message)
{
    QStringList urls;
    for (const Attachment &attachment : message.attachments())
        urls.append(attachment.url());
    return urls;
}

bool isCopyOf(const Message &copy, const UnsettledSends::Send &send)
{
    if (copy.userId() != send.userId || copy.content().trimmed() != send.shown.content().trimmed()
        || attachmentUrls(copy) != attachmentUrls(send.shown))
        return false;
    // An equal message sent before this one is not its copy.
    return !copy.id() || !send.newestIdBefore || *copy.id() > *send.newestIdBefore;
}

// Whether the newest page would hold the send's copy if the hub had stored it.
bool reachesBackTo(const QList<Message> &newestPage, const UnsettledSends::Send &send)
{
    if (newestPage.size() < ChatApiService::messagePageSize)
        return true;
    if (!send.newestIdBefore)
        return false;
    for (const Message &message : newestPage) {
        if (message.id() && *message.id() <= *send.newestIdBefore)
            return true;
    }
    return false;
}

} // namespace

UnsettledSends::UnsettledSends()
{
    _takeOverStored();
}

UnsettledSends &UnsettledSends::instance()
{
    static UnsettledSends sends;
    return sends;
}

void UnsettledSends::_takeOverStored()
{
    _sends = UnsettledSendStore::load();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool changed = false;
    for (Send &send : _sends) {
        _lastLocalId = std::max(_lastLocalId, send.localId());
        if (send.shown.sendStatus() == MessageSendStatus::unconfirmed && !send.endedAt) {
            // Shown unconfirmed while its request still ran; that ended with the run.
            send.endedAt = now;
            changed = true;
        }
        if (send.shown.sendStatus() != MessageSendStatus::sending)
            continue;
        changed = true;
        if (!send.filesToUpload.isEmpty()) {
            // Its message never went out; an upload cut with the run may have reached the hub.
            send.filesMayBeOnHub = true;
            send.shown = send.shown.copyWith(std::nullopt, MessageSendStatus::failed);
        } else {
            // Its request may have gone out, and ended with the run.
            send.listed = true;
            send.endedAt = now;
            send.shown = send.shown.copyWith(std::nullopt, MessageSendStatus::unconfirmed);
        }
    }
    UnsettledSendStore::sweepFiles(_sends);
    if (changed)
        _save();
}

void UnsettledSends::_save() const
{
    UnsettledSendStore::save(_sends);
}

bool UnsettledSends::provesRefusal(const std::exception_ptr &failure)
{
    return provesHubRefusal(failure);
}

void UnsettledSends::add(Send send)
{
    UnsettledSendStore::keepFileBytes(send);
    _sends.append(std::move(send));
    _save();
}

int UnsettledSends::_indexOf(quint64 localId) const
{
    for (int index = 0; index < _sends.size(); ++index) {
        if (_sends.at(index).localId() == localId)
            return index;
    }
    return -1;
}

const UnsettledSends::Send *UnsettledSends::find(quint64 localId) const
{
    const int index = _indexOf(localId);
    return index < 0 ? nullptr : &_sends.at(index);
}

QList<UnsettledSends::Send> UnsettledSends::ofRoom(qint64 roomId) const
{
    const std::optional<qint64> me = AuthService::userId();
    QList<Send> sends;
    for (const Send &send : _sends) {
        if (me && send.userId == *me && send.roomId == roomId)
            sends.append(send);
    }
    return sends;
}

bool UnsettledSends::setStatus(quint64 localId, MessageSendStatus status)
{
    const int index = _indexOf(localId);
    if (index < 0)
        return false;
    Send &send = _sends[index];
    send.shown = send.shown.copyWith(std::nullopt, status);
    _save();
    Q_EMIT changed(localId);
    return true;
}

bool UnsettledSends::sendAgain(quint64 localId, std::optional<qint64> newestIdBefore)
{
    const int index = _indexOf(localId);
    if (index < 0)
        return false;
    Send &send = _sends[index];
    if (newestIdBefore && (!send.newestIdBefore || *newestIdBefore > *send.newestIdBefore))
        send.newestIdBefore = newestIdBefore;
    send.endedAt.reset();
    return setStatus(localId, MessageSendStatus::sending);
}

bool UnsettledSends::_take(quint64 localId)
{
    const int index = _indexOf(localId);
    if (index < 0)
        return false;
    _sends.removeAt(index);
    _save();
    return true;
}

void UnsettledSends::offerBack(quint64 localId, QObject *composer)
{
    const int index = _indexOf(localId);
    if (index < 0)
        return;
    Send &send = _sends[index];
    send.listed = false;
    send.offeredTo = composer;
    send.shown = send.shown.copyWith(std::nullopt, MessageSendStatus::failed);
    _save();
    Q_EMIT removed(localId);
}

void UnsettledSends::discardOffered(const QObject *composer)
{
    QList<quint64> discarded;
    for (const Send &send : std::as_const(_sends)) {
        if (send.offeredTo && send.offeredTo == composer)
            discarded.append(send.localId());
    }
    for (const quint64 localId : std::as_const(discarded))
        remove(localId);
}

void UnsettledSends::remove(quint64 localId)
{
    if (_take(localId))
        Q_EMIT removed(localId);
}

void UnsettledSends::answerLate(quint64 localId)
{
    const int index = _indexOf(localId);
    if (index < 0 || _sends.at(index).shown.sendStatus() != MessageSendStatus::sending)
        return;
    _sends[index].listed = true;
    setStatus(localId, MessageSendStatus::unconfirmed);
}

void UnsettledSends::clear()
{
    _sends.clear();
    UnsettledSendStore::clear();
}

void UnsettledSends::reload()
{
    _sends.clear();
    _takeOverStored();
}

void UnsettledSends::_confirm(quint64 localId, const Message &copy)
{
    const int index = _indexOf(localId);
    if (index < 0)
        return;
    const qint64 roomId = _sends.at(index).roomId;
    _sends.removeAt(index);
    _save();
    Q_EMIT confirmed(localId, roomId, copy);
}

std::optional<quint64> UnsettledSends::_claim(qint64 roomId, const Message &copy,
                                              const QList<quint64> &claimedIds) const
{
    const std::optional<qint64> me = AuthService::userId();
    for (const Send &send : std::as_const(_sends)) {
        // A message whose files are still to upload has not been sent: nothing is its copy.
        if (me && send.userId == *me && send.roomId == roomId && send.filesToUpload.isEmpty()
            && !claimedIds.contains(send.localId()) && isCopyOf(copy, send))
            return send.localId();
    }
    return std::nullopt;
}

std::optional<quint64> UnsettledSends::claimCopy(qint64 roomId, const Message &copy)
{
    const std::optional<quint64> localId = _claim(roomId, copy, {});
    if (localId)
        _confirm(*localId, copy);
    return localId;
}

QList<UnsettledSends::Verdict> UnsettledSends::catchUp(qint64 roomId,
                                                       const QList<Message> &newestPage)
{
    QList<Verdict> verdicts;
    QList<quint64> claimed;
    // Each copy confirms one record, the oldest it matches: two sends of the same text need two.
    for (const Message &copy : newestPage) {
        if (const std::optional<quint64> localId = _claim(roomId, copy, claimed)) {
            claimed.append(*localId);
            verdicts.append(Verdict{*localId, copy});
        }
    }
    for (const Verdict &verdict : std::as_const(verdicts))
        _confirm(verdict.localId, *verdict.copy);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Send &send : ofRoom(roomId)) {
        // The hub may still be handling it: the page tells nothing yet.
        const bool mayStillBeHandled = send.inFlight
                || (send.endedAt && send.endedAt->msecsTo(now) < qint64(_stillHandledFor.count()));
        if (send.shown.sendStatus() != MessageSendStatus::unconfirmed || mayStillBeHandled
            || !reachesBackTo(newestPage, send))
            continue;
        setStatus(send.localId(), MessageSendStatus::failed);
        verdicts.append(Verdict{send.localId(), std::nullopt});
    }
    return verdicts;
}

void UnsettledSends::_setInFlight(quint64 localId, bool inFlight)
{
    const int index = _indexOf(localId);
    if (index >= 0)
        _sends[index].inFlight = inFlight;
}

QCoro::Task<UnsettledSends::Delivery> UnsettledSends::deliver(quint64 localId)
{
    const Send *send = instance().find(localId);
    Delivery delivery;
    if (!send)
        co_return delivery;
    // A quit waits for it, within its bound; what it cuts is stored and offered back.
    const QuitHolds::Hold hold = QuitHolds::hold(QStringLiteral("chat send"));
    instance()._setInFlight(localId, true);
    if (!send->filesToUpload.isEmpty()) {
        const TaskOutcome<QList<Attachment>> uploaded =
                co_await outcomeOf(uploadAll(send->roomId, send->filesToUpload));
        UnsettledSends &sends = instance();
        send = sends.find(localId);
        if (!send) {
            // Taken back meanwhile: nothing is sent.
            delivery.outcome = Outcome::alreadyConfirmed;
            co_return delivery;
        }
        if (uploaded.failure) {
            // The message itself never went out.
            delivery.failure = uploaded.failure;
            Send &record = sends._sends[sends._indexOf(localId)];
            record.inFlight = false;
            record.filesMayBeOnHub = !provesRefusal(uploaded.failure);
            sends.setStatus(localId, MessageSendStatus::failed);
            co_return delivery;
        }
        Send &record = sends._sends[sends._indexOf(localId)];
        record.shown = record.shown.withAttachments(*uploaded.value);
        record.filesToUpload.clear();
        record.filesMayBeOnHub = false;
        // Stored before the message goes: a kill from now on leaves it unconfirmed, its files
        // uploaded once.
        sends._save();
    }
    const qint64 roomId = send->roomId;
    const QString text = send->shown.content();
    const QList<Attachment> attachments = send->shown.attachments();
    const std::optional<qint64> replyId = send->replyId;
    const MessageSendOptions options = send->options;
    std::optional<TaskOutcome<Message>> outcome;
    Q_EMIT instance().messageSending(localId);
    if (attachments.isEmpty()) {
        QCoro::Task<Message> request = ChatApiService::sendMessage(roomId, text, replyId, options);
        outcome.emplace(co_await outcomeOf(std::move(request)));
    } else {
        QCoro::Task<Message> request = ChatApiService::sendMessageWithAttachments(
                roomId, text, attachments, replyId, options);
        outcome.emplace(co_await outcomeOf(std::move(request)));
    }
    delivery.failure = outcome->failure;
    UnsettledSends &sends = instance();
    sends._setInFlight(localId, false);
    send = sends.find(localId);
    if (!send) {
        // The hub's copy came first: a late answer, failed or not, changes nothing.
        delivery.outcome = Outcome::alreadyConfirmed;
        co_return delivery;
    }
    if (outcome->value) {
        delivery.outcome = Outcome::sent;
        // Without an id the message stays as it was shown, now confirmed.
        if (outcome->value->id())
            delivery.created = *outcome->value;
        else
            delivery.created = send->shown.asSent();
        sends._confirm(localId, *delivery.created);
    } else if (!provesRefusal(outcome->failure)) {
        delivery.outcome = Outcome::unconfirmed;
        Send &record = sends._sends[sends._indexOf(localId)];
        // A message with files shows from now on, with its files.
        record.listed = true;
        record.endedAt = QDateTime::currentDateTimeUtc();
        sends.setStatus(localId, MessageSendStatus::unconfirmed);
    } else {
        // Kept as failed: when the conversation that sent it has closed meanwhile, the text is
        // offered back the next time the room opens; the composer that waits takes it back now.
        delivery.outcome = Outcome::refused;
        sends.setStatus(localId, MessageSendStatus::failed);
    }
    co_return delivery;
}
