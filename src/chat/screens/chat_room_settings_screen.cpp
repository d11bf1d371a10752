/*
 * Shows one chat room's settings page and applies its changes to the hub: the name, the icon, the
 * notification level, the notify-time window and the deletion. The constructor builds the page and
 * starts four loads side by side, and each load fills its own cards when its answer comes. Every
 * coroutine keeps a QPointer to the page and stops after any await that outlived it. A change the
 * hub accepts sets _changed, which the page returns when it is left. A failed change goes through
 * _afterFailedChange, which shows the failure and, unless the hub plainly refused it, reads back
 * what the hub holds.
 */
#include "chat/screens/chat_room_settings_screen.h"

#include "auth/auth_service.h"
#include "auth/pick_avatar_image.h"
#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "utils/api_exception.h"
#include "utils/avatar_image.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_refusal.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "variant/app_variant.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/setting_help.h"
#include "widgets/stored_text.h"
#include "widgets/time_pick_dialog.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

// Used both as the field's typing limit and as the counter's denominator, so a 12-character name
// shows "12/50".
constexpr int roomNameMaxLength = 50;

// The current time in milliseconds, as text. It is renewed whenever the icon may have changed, so
// the URL from _stampedIconUrl differs from the last one even when the hub's icon address stays
// the same.
QString nowStamp()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Dialogs are built here, outside the coroutines that show them: brace-initialised lists and
// non-ASCII literals inside coroutine bodies trip GCC 12.
AppDialog *renameDialog(const QString &currentName)
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *field = new QLineEdit(body);
    field->setObjectName(QStringLiteral("roomNameField"));
    field->setMaxLength(roomNameMaxLength);
    // A longer name that the hub holds shows whole: a save without a change keeps it.
    setStoredText(field, currentName);
    field->setMinimumWidth(280);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #C8C8C8;"
                                        " border-radius: 8px; padding: 7px 10px; }"));
    auto *counter = new QLabel(body);
    counter->setObjectName(QStringLiteral("roomNameCounter"));
    counter->setAlignment(Qt::AlignRight);
    counter->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    // Counts QString::size(), which is UTF-16 code units, so a character outside the Basic
    // Multilingual Plane counts as 2. The connection uses counter as its context, so it ends when
    // the counter is destroyed.
    const auto count = [counter](const QString &text) {
        counter->setText(QString::number(text.size()) + QLatin1Char('/')
                         + QString::number(roomNameMaxLength));
    };
    count(currentName);
    QObject::connect(field, &QLineEdit::textChanged, counter, count);
    layout->addWidget(field);
    layout->addWidget(counter);

    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    // The save result is read only when the button is pressed, through a guarded pointer. It is
    // trimmed, so "  a  " gives "a", and it is a null QVariant if the field is gone. Cancel also
    // yields a null QVariant.
    AppDialogButton save{QStringLiteral("保存"), QVariant()};
    const QPointer<QLineEdit> source = field;
    save.resultOf = [source] { return source ? QVariant(source->text().trimmed()) : QVariant(); };
    buttons.append(save);
    auto *dialog = new AppDialog(QStringLiteral("ルーム名を変更"), body, buttons);
    // Focus is set one event-loop turn later rather than now. Because field is the context, the
    // call is dropped if the field is destroyed first.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    return dialog;
}

// The only button carries a null QVariant, so the answer tells nothing beyond the dialog having
// closed.
AppDialog *closeOnlyDialog(const QString &title, const QString &text)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("閉じる"), QVariant()));
    return new AppDialog(title, text, buttons);
}

AppDialog *cannotDeleteDialog()
{
    return closeOnlyDialog(
            QStringLiteral("ルームを削除できません"),
            QStringLiteral("このルームには電話番号が紐づいています。削除（電話番号の解約を含む）は"
                           "組織管理者のみ行えます。組織管理者にお問い合わせください。"));
}

// The buttons answer with bool false and true, and only a bool true passes isYes.
AppDialog *deleteDialog(const QString &text)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(QStringLiteral("削除する"), true, true));
    return new AppDialog(QStringLiteral("ルームを削除"), text, buttons);
}

// Same false/true answers as the delete dialog, read by _confirm through isYes.
AppDialog *confirmDialog(const QString &title, const QString &message)
{
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(QStringLiteral("OK"), true));
    return new AppDialog(title, message, buttons);
}

// What every failed change of this page names when its outcome is not known.
QString settingChangeName()
{
    return QStringLiteral("設定の変更");
}

// The status of a hub refusal; none for any other failure.
std::optional<int> apiStatusOf(const std::exception_ptr &failure)
{
    // Rethrows only to inspect the failure's type. Any exception other than ApiException gives no
    // status.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &refused) {
        return refused.statusCode();
    } catch (...) {
        return std::nullopt;
    }
}

bool isYes(const QVariant &answer)
{
    // Requires the Bool type so that a null answer from a closed dialog, or any non-bool data,
    // counts as no, even where QVariant::toBool would convert it.
    return answer.typeId() == QMetaType::Bool && answer.toBool();
}

bool hasText(const std::optional<QString> &value)
{
    // An empty phone number string counts as no number, the same as none at all.
    return value && !value->isEmpty();
}

void logQuietFailure(const QString &what, const std::exception_ptr &failure)
{
    // For failures the user is not shown; they are only written to the debug log under this page's
    // name.
    DebugLogger::instance().log(QStringLiteral("ChatRoomSettingsScreen.") + what,
                                errorText(failure));
}

} // namespace

// A muted room shows the level "none" whatever level it stores. The icon stamp is set here, so the
// first stamped URL already carries one.
ChatRoomSettingsScreen::ChatRoomSettingsScreen(ChatRoom room, QWidget *parent)
    : QWidget(parent),
      _room(std::move(room)),
      _roomName(_room.name()),
      _iconUrl(_room.iconUrl()),
      _iconStamp(nowStamp()),
      _notificationLevel(_room.muted() ? QStringLiteral("none") : _room.notificationLevel())
{
    setObjectName(QStringLiteral("ChatRoomSettingsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ChatRoomSettingsScreen { background: %1; }")
                          .arg(appTheme().beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _appBar = new AppBar(QString(), this, this);
    _appBar->setBackAction([this] { _leave(); });
    _appBar->addAction(new GuideHelpButton(AppVariant::usageGuideUrl()));
    layout->addWidget(_appBar);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("roomSettingsScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(_scroll, 1);

    // Escape, the desktop's back step and the mouse's back button leave the page as its back
    // button does.
    Navigator::setLeaveResult(this, [this] { return QVariant(_changed); });

    // The four loads are not awaited and do not wait for each other, so they can answer in any
    // order.
    _scroll->setWidget(_buildContent());
    runUnawaited(_loadRoomUsers());
    runUnawaited(_loadPhoneInfo());
    runUnawaited(_loadTelephony());
    runUnawaited(_loadNotifyWindow());
}

ChatRoomSettingsScreen::~ChatRoomSettingsScreen() = default;

void ChatRoomSettingsScreen::_leave()
{
    // Pops with _changed, which is the same result that the leave hook above reports.
    Navigator::popPage(this, _changed);
}

void ChatRoomSettingsScreen::_showMessage(const QString &text)
{
    showAppMessage(this, text);
}

bool ChatRoomSettingsScreen::_isOwner() const
{
    // False while either id is unknown, for example before the member list has answered.
    const std::optional<qint64> userId = AuthService::userId();
    return userId && _ownerUserId && *userId == *_ownerUserId;
}

bool ChatRoomSettingsScreen::_showPhoneSection() const
{
    // The phone section belongs only to the chat variant of the app.
    return AppVariant::current() == AppVariant::chat;
}

bool ChatRoomSettingsScreen::_showsTelephonyCards() const
{
    // Also false until the telephony data has loaded, and whenever it has no number.
    return _showPhoneSection() && _telephony && _telephony->hasPhoneNumber();
}

QCoro::Task<> ChatRoomSettingsScreen::_loadRoomUsers()
{
    // self is checked after every co_await: the page can be destroyed while a request runs, and
    // touching members after that would reach a freed object.
    QPointer<ChatRoomSettingsScreen> self = this;
    const TaskOutcome<RoomUsers> users =
            co_await outcomeOf(ChatApiService::fetchRoomUsers(_room.id()));
    const std::exception_ptr failure = users.failure;
    if (!self)
        co_return;
    if (failure) {
        // Without an owner id every owner control stays hidden, and the webhooks stay unloaded.
        _showMessage(QString::fromUtf8("ユーザー情報の取得失敗: ") + userFacingError(failure));
        co_return;
    }
    _ownerUserId = users.value->ownerUserId;
    _refreshOwnerCards();
    // Webhooks are loaded only once the owner is known, and the two flags keep a repeated users
    // load from starting a second webhook load.
    if (!_webhooksLoaded && !_webhooksLoading)
        runUnawaited(_loadWebhooks());
}

QCoro::Task<> ChatRoomSettingsScreen::_loadNotifyWindow()
{
    QPointer<ChatRoomSettingsScreen> self = this;
    // Entering the room is the call that returns the room's current notify window.
    const TaskOutcome<ChatRoom> current = co_await outcomeOf(ChatApiService::enterRoom(_room.id()));
    const std::exception_ptr failure = current.failure;
    if (!self)
        co_return;
    if (failure) {
        logQuietFailure(QStringLiteral("_loadNotifyWindow"), failure);
        co_return;
    }
    // A missing or unparsable time stays unset, as in _todFromString.
    _windowStart = _todFromString(current.value->notifyWindowStart());
    _windowEnd = _todFromString(current.value->notifyWindowEnd());
    _refreshCard(Card::notifyWindow);
}

QCoro::Task<> ChatRoomSettingsScreen::_editRoomName()
{
    QPointer<ChatRoomSettingsScreen> self = this;
    const QVariant answer = co_await AppDialog::ask(this, renameDialog(_roomName));
    if (!self)
        co_return;
    const QString name = answer.toString();
    // Nothing is sent for a cancelled dialog, a name that trims to empty (such as "   "), or the
    // same name as before.
    if (answer.isNull() || name.isEmpty() || name == _roomName)
        co_return;
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::updateRoomName(_room.id(), name));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        // On failure the hub's name is read back, so the header shows what the hub really holds.
        co_await _afterFailedChange(failure, QString::fromUtf8("更新失敗: "),
                                    &ChatRoomSettingsScreen::_readBackRoom);
        co_return;
    }
    // The local name changes only after the hub accepted it.
    _roomName = name;
    _changed = true;
    _refreshCard(Card::header);
    _showMessage(QString::fromUtf8("ルーム名を更新しました"));
}

QCoro::Task<> ChatRoomSettingsScreen::_changeRoomIcon()
{
    QPointer<ChatRoomSettingsScreen> self = this;
    const std::optional<PickedAvatar> picked = co_await pickAvatarImage(this);
    if (!self || !picked)
        co_return;
    // Sent as picked: neither resized nor converted.
    const TaskOutcome<QString> newUrl = co_await outcomeOf(
            ChatApiService::uploadRoomIcon(_room.id(), picked->bytes(), picked->name()));
    const std::exception_ptr failure = newUrl.failure;
    if (!self)
        co_return;
    if (failure) {
        co_await _afterFailedChange(failure, QString::fromUtf8("ルームアイコン更新失敗: "),
                                    &ChatRoomSettingsScreen::_readBackRoom);
        co_return;
    }
    // An empty URL keeps the previous address, but the stamp below is renewed either way.
    if (!newUrl.value->isEmpty())
        _iconUrl = newUrl.value;
    _iconStamp = nowStamp();
    _changed = true;
    _refreshCard(Card::header);
    _showMessage(QString::fromUtf8("ルームアイコンを更新しました"));
}

QString ChatRoomSettingsScreen::_stampedIconUrl() const
{
    // The stamp joins whatever query the URL has, so that a signed or sized URL keeps it.
    QUrl url(*_iconUrl);
    // For example "a.png?s=64" with stamp 42 becomes "a.png?s=64&v=42", and "a.png" becomes
    // "a.png?v=42". _iconUrl must be set before this call.
    const QString query = url.query(QUrl::FullyEncoded);
    const QString stamp = QStringLiteral("v=") + _iconStamp;
    url.setQuery(query.isEmpty() ? stamp : query + QLatin1Char('&') + stamp, QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

void ChatRoomSettingsScreen::_ensureIconImage(const QString &url)
{
    // Nothing happens for a URL that is already shown or already loading. A different URL replaces
    // _iconLoadingUrl, so the older load's answer is dropped at its check.
    if (url == _iconImageUrl || url == _iconLoadingUrl)
        return;
    _iconLoadingUrl = url;
    runUnawaited(_loadIconImage(url));
}

QCoro::Task<> ChatRoomSettingsScreen::_loadIconImage(QString url)
{
    QPointer<ChatRoomSettingsScreen> self = this;
    const OutsidePicture::Fit kept = AvatarImage::thumbnailFit();
    const AvatarImage::Picture picture =
            co_await AvatarImage::load(url, OutsidePicture::Kind::avatar, kept);
    // A later upload may have started another load meanwhile.
    if (!self || self->_iconLoadingUrl != url)
        co_return;
    _iconLoadingUrl.clear();
    // The URL, image and refusal reason are stored together, so the header never pairs an image
    // with another URL's reason.
    _iconImageUrl = url;
    _iconImage = picture.image;
    _iconRefusal = picture.why;
    _refreshCard(Card::header);
}

QCoro::Task<> ChatRoomSettingsScreen::_setNotificationLevel(QString level)
{
    // Ignored while a level save runs and for the level already shown.
    if (_savingLevel || level == _notificationLevel)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    const QString previous = _notificationLevel;
    // The new level is shown and the control is held busy before the request goes out.
    _notificationLevel = level;
    _savingLevel = true;
    _refreshCard(Card::notification);
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::setRoomNotificationLevel(_room.id(), level));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    // Cleared before any failure handling, so the read-back below may overwrite the level.
    _savingLevel = false;
    if (failure) {
        // The control is free again at once, while the level the hub holds is read back.
        _notificationLevel = previous;
        _refreshCard(Card::notification);
        co_await _afterFailedChange(failure, QString::fromUtf8("通知設定の変更に失敗しました: "),
                                    &ChatRoomSettingsScreen::_readBackRoom);
        co_return;
    }
    _changed = true;
    _refreshCard(Card::notification);
}

QString ChatRoomSettingsScreen::_levelDescription(const QString &level)
{
    if (level == QLatin1String("mentions"))
        return QStringLiteral("自分がメンション（@あなた）されたときだけ通知します。");
    if (level == QLatin1String("none"))
        return QStringLiteral("このルームの push 通知は届きません。");
    return QStringLiteral("新着メッセージをすべて push 通知でお知らせします。");
}

QCoro::Task<> ChatRoomSettingsScreen::_pickWindowTime(bool isStart)
{
    QPointer<ChatRoomSettingsScreen> self = this;
    std::optional<QTime> current = _windowEnd;
    if (isStart)
        current = _windowStart;
    // An unset time opens the picker at 09:00.
    const QTime initial = current.value_or(QTime(9, 0));
    const std::optional<QTime> picked = co_await pickTimeOfDay(this, initial);
    if (!self || !picked)
        co_return;
    // Nothing is sent until "保存".
    if (isStart)
        _windowStart = picked;
    else
        _windowEnd = picked;
    _refreshCard(Card::notifyWindow);
}

QCoro::Task<> ChatRoomSettingsScreen::_saveNotifyWindow()
{
    // Exactly one time set is refused locally and nothing is sent. Both unset sends no times,
    // which clears the window.
    if (_windowStart.has_value() != _windowEnd.has_value()) {
        _showMessage(QString::fromUtf8("開始と終了の両方を指定してください"));
        co_return;
    }
    // Checked after the validation, so the message above shows even while a save runs.
    if (_savingWindow)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    std::optional<QString> start;
    std::optional<QString> end;
    // Both times are set here, because the check above ruled out exactly one. They are sent as
    // "HH:MM".
    if (_windowStart) {
        start = _todToString(*_windowStart);
        end = _todToString(*_windowEnd);
    }
    _savingWindow = true;
    _refreshCard(Card::notifyWindow);
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::setNotifyWindow(_room.id(), start, end));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        // Refused, the times stay as edited, to be saved again; not known, they show what the
        // hub holds.
        co_await _afterFailedChange(failure, QString::fromUtf8("保存に失敗しました: "),
                                    &ChatRoomSettingsScreen::_readBackRoom);
        // The read-back was awaited, so the page may be gone by now.
        if (!self)
            co_return;
    } else {
        _changed = true;
        if (start)
            _showMessage(QString::fromUtf8("通知時間を保存しました"));
        else
            _showMessage(QString::fromUtf8("通知時間を解除しました"));
    }
    // Reached on success and on failure alike, so the control is always freed and its card
    // redrawn.
    _savingWindow = false;
    _refreshCard(Card::notifyWindow);
}

QCoro::Task<> ChatRoomSettingsScreen::_clearNotifyWindow()
{
    // The times are cleared locally first, so the save sends none.
    _windowStart.reset();
    _windowEnd.reset();
    _refreshCard(Card::notifyWindow);
    co_await _saveNotifyWindow();
}

QString ChatRoomSettingsScreen::_todToString(QTime time)
{
    // For example 9:05 becomes "09:05".
    return QStringLiteral("%1:%2")
            .arg(time.hour(), 2, 10, QLatin1Char('0'))
            .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

std::optional<QTime> ChatRoomSettingsScreen::_todFromString(const std::optional<QString> &text)
{
    // No text, or text without a colon such as "930", gives no time, and so does "25:00", which
    // QTime rejects.
    if (!text || !text->contains(QLatin1Char(':')))
        return std::nullopt;
    // "9:5" is 09:05 and "09:00:00" 09:00; a piece that is no number counts as 0.
    const QStringList pieces = text->split(QLatin1Char(':'));
    const int hour = pieces.value(0).toInt();
    const int minute = pieces.value(1).toInt();
    const QTime time(hour, minute);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString ChatRoomSettingsScreen::_deletionText() const
{
    QString text = QStringLiteral("ルームと、すべてのメッセージ・アップロード済みファイルを完全に"
                                  "削除します。\nこの操作は取り消せません。");
    // A known number is named in the warning.
    if (_phoneInfo && hasText(_phoneInfo->phoneNumber())) {
        text += QStringLiteral("\n\nこのルームに紐づく電話番号「")
                + ShownText::line(*_phoneInfo->phoneNumber())
                + QStringLiteral("」も同時に解約されます。");
    } else if (_showPhoneSection() && (_loadingPhoneInfo || !_phoneInfo)) {
        // Asking as if the room had no number could cancel one unannounced.
        text += QStringLiteral(
                "\n\nこのルームの電話番号の状態をまだ確認できていません。電話番号が紐づいている"
                "場合は、その電話番号も同時に解約されます（削除できるのは組織管理者のみです）。"
                "\nそれでも削除しますか？");
    }
    return text;
}

QCoro::Task<> ChatRoomSettingsScreen::_deleteRoom()
{
    if (_deleting)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    // A room with a number, when the user is not an org admin, gets only an explanation dialog and
    // no deletion. While the phone info is still unknown, the flow goes on to the warning text
    // instead.
    if (_phoneInfo && hasText(_phoneInfo->phoneNumber()) && !_phoneInfo->isOrgAdmin()) {
        co_await AppDialog::ask(this, cannotDeleteDialog());
        co_return;
    }
    const QString text = _deletionText();
    const QVariant answer = co_await AppDialog::ask(this, deleteDialog(text));
    // _deleting is checked again because another call could have started the deletion while this
    // dialog waited.
    if (!self || !isYes(answer) || _deleting)
        co_return;
    _deleting = true;
    _refreshCard(Card::deletion);
    const TaskOutcome<void> outcome = co_await outcomeOf(ChatApiService::deleteRoom(_room.id()));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (!failure) {
        // Success leaves the page with deletedResult instead of _changed.
        Navigator::popPage(this, QString::fromLatin1(deletedResult));
        co_return;
    }
    _deleting = false;
    _refreshCard(Card::deletion);
    // An unknown outcome is settled by asking the hub whether the room still exists.
    co_await _afterFailedChange(failure, QString::fromUtf8("削除に失敗しました: "),
                                &ChatRoomSettingsScreen::_readBackDeletion);
}

QCoro::Task<> ChatRoomSettingsScreen::_afterFailedChange(std::exception_ptr failure,
                                                         QString refusedPrefix, ReadBack readBack)
{
    _showMessage(changeFailureText(refusedPrefix, settingChangeName(), failure));
    // When the failure proves the hub refused the change, nothing changed there and no read-back
    // is needed.
    if (!provesHubRefusal(failure))
        co_await (this->*readBack)();
}

QCoro::Task<> ChatRoomSettingsScreen::_readBackRoom()
{
    QPointer<ChatRoomSettingsScreen> self = this;
    const TaskOutcome<ChatRoom> held = co_await outcomeOf(ChatApiService::enterRoom(_room.id()));
    if (!self)
        co_return;
    if (held.failure) {
        logQuietFailure(QStringLiteral("_readBackRoom"), held.failure);
        co_return;
    }
    // The list behind the page shows the room again as the hub holds it.
    _changed = true;
    _roomName = held.value->name();
    // The icon is replaced only when the hub has one that differs, and its stamp is renewed with
    // it.
    if (held.value->iconUrl() && *held.value->iconUrl() != _iconUrl) {
        _iconUrl = held.value->iconUrl();
        _iconStamp = nowStamp();
    }
    // A level save still in flight keeps the level the user chose on screen.
    if (!_savingLevel)
        _notificationLevel = held.value->notificationLevel();
    _windowStart = _todFromString(held.value->notifyWindowStart());
    _windowEnd = _todFromString(held.value->notifyWindowEnd());
    _refreshCard(Card::header);
    _refreshCard(Card::notification);
    _refreshCard(Card::notifyWindow);
}

QCoro::Task<> ChatRoomSettingsScreen::_readBackDeletion()
{
    QPointer<ChatRoomSettingsScreen> self = this;
    const TaskOutcome<ChatRoom> held = co_await outcomeOf(ChatApiService::enterRoom(_room.id()));
    if (!self)
        co_return;
    if (!held.failure)
        co_return; // the hub still has the room
    const std::optional<int> status = apiStatusOf(held.failure);
    // 404 or 410 means the deletion did happen, so the page leaves exactly as after a successful
    // deletion. Any other failure is only logged, and the page stays.
    if (status && (*status == 404 || *status == 410)) {
        Navigator::popPage(this, QString::fromLatin1(deletedResult));
        co_return;
    }
    logQuietFailure(QStringLiteral("_readBackDeletion"), held.failure);
}

QCoro::Task<bool> ChatRoomSettingsScreen::_confirm(QString message, QString title)
{
    // True only when the OK button was pressed. Cancel or a closed dialog gives false.
    const QVariant answer = co_await AppDialog::ask(this, confirmDialog(title, message));
    co_return isYes(answer);
}
