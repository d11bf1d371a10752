// The room settings page's phone and fax number cards and their request dialog.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/screens/room_settings_parts.h"
#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/app_dialog.h"
#include "widgets/segmented_buttons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

using namespace RoomSettingsParts;

namespace {

// The two billing interval values the request can carry. Monthly is also the answer whenever the
// dialog offers no interval choice.
const QString monthly = QStringLiteral("monthly");
const QString yearly = QStringLiteral("yearly");

// True only for a present, non-empty string. An empty number from the hub counts as no number, so
// the card moves on to the pending or request states.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

QString requestTitle(bool fax)
{
    return fax ? QStringLiteral("FAX 番号を申請") : QStringLiteral("電話番号を申請");
}

QString requestExplanation(bool fax)
{
    if (fax)
        return QStringLiteral(
                "FAX 受信専用の電話番号をルームに紐づけると、その番号宛に届いた FAX をこのルームの"
                "チャットに PDF で受信できます。連絡先はログイン中のメールアドレスを使用します。運"
                "営が確認のうえ番号を割り当てます。");
    return QStringLiteral(
            "電話番号をルームへ紐づけると、電話番号への着信をルームで受信する事ができます。参加ユ"
            "ーザーへの同時呼び出し、留守電などで着信に応答可能です。連絡先はログイン中のメールア"
            "ドレスを使用します。運営が確認のうえ番号を割り当てます。");
}

QString requestedText(bool fax)
{
    return fax ? QStringLiteral("FAX 番号を申請しました。審査をお待ちください。")
               : QStringLiteral("電話番号を申請しました。審査をお待ちください。");
}

// The request dialog: its answer is the chosen billing interval, or null when cancelled.
AppDialog *requestDialog(bool fax, bool yearlyOffered)
{
    auto *body = new QWidget;
    body->setMinimumWidth(320);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel *explanation =
            note(QStringLiteral("phoneRequestExplanation"), requestExplanation(fax), body);
    explanation->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    layout->addWidget(explanation);
    // Stays null when yearly billing is not offered. It is a QPointer so that the send button's
    // lambda can tell whether the buttons still exist when it runs.
    QPointer<SegmentedButtons> interval;
    if (yearlyOffered) {
        layout->addWidget(note(QStringLiteral("billingIntervalLabel"),
                               QStringLiteral("お支払いサイクル"), body));
        QList<Segment> segments;
        segments.append(Segment{monthly, QStringLiteral("月払い")});
        segments.append(Segment{yearly, QStringLiteral("年払い")});
        interval = new SegmentedButtons(segments, body);
        interval->setObjectName(QStringLiteral("billingInterval"));
        interval->setSelected(monthly);
        // Each press marks the pressed value as selected, so the answer read on send is the last
        // value pressed. The connection's context is the buttons themselves, so it ends with them.
        QObject::connect(interval, &SegmentedButtons::pressed, interval,
                         [segmented = interval.data()](const QString &value) {
                             segmented->setSelected(value);
                         });
        layout->addWidget(interval);
    }
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), QVariant()));
    AppDialogButton send{QStringLiteral("申請する"), QVariant()};
    // The answer is read at the moment send is pressed. It is the selected interval, or monthly
    // when no buttons were built or they are gone. A non-null answer therefore means send, and
    // cancel gives null.
    send.resultOf = [interval] { return QVariant(interval ? interval->selected() : monthly); };
    buttons.append(send);
    return new AppDialog(requestTitle(fax), body, buttons);
}

} // namespace

QCoro::Task<> ChatRoomSettingsScreen::_loadPhoneInfo()
{
    // Rooms without the phone section never fetch. The loading flag is still cleared so that it
    // does not stay set for them.
    if (!_showPhoneSection()) {
        _loadingPhoneInfo = false;
        co_return;
    }
    // The screen can be destroyed while the fetch is awaited, so the guard is checked before any
    // member is touched.
    QPointer<ChatRoomSettingsScreen> self = this;
    const TaskOutcome<RoomPhoneNumberInfo> info =
            co_await outcomeOf(ChatApiService::fetchPhoneNumberRequest(_room.id()));
    const std::exception_ptr failure = info.failure;
    if (!self)
        co_return;
    // A failed load keeps what an earlier one brought: nothing after a failed first load.
    if (failure)
        DebugLogger::instance().log(QStringLiteral("ChatRoomSettingsScreen._loadPhoneInfo"),
                                    errorText(failure));
    else
        _phoneInfo = info.value;
    // Cleared on success and failure alike, so the cards leave their loading state either way.
    // With no info ever loaded, _numberContent still gives nothing and no card is filled.
    _loadingPhoneInfo = false;
    _refreshNumberCards();
}

QCoro::Task<> ChatRoomSettingsScreen::_submitPhoneRequest(bool fax)
{
    QPointer<ChatRoomSettingsScreen> self = this;
    // Yearly is offered only when info has been loaded and enables it. Before any load, the dialog
    // always answers monthly.
    const bool yearlyOffered = _phoneInfo && _phoneInfo->phoneNumberYearlyEnabled();
    const QVariant answer = co_await AppDialog::ask(this, requestDialog(fax, yearlyOffered));
    if (!self || answer.isNull())
        co_return;
    // One request at a time, of either kind.
    if (_requestingPhoneNumber || _requestingFaxNumber)
        co_return;
    const QString interval = answer.toString();
    QString kind = QStringLiteral("voice");
    if (fax) {
        kind = QStringLiteral("fax");
        // The flag is set before the refresh so that _requestButton rebuilds the button disabled,
        // with the sending label.
        _requestingFaxNumber = true;
    } else {
        _requestingPhoneNumber = true;
    }
    _refreshNumberCards();
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::requestPhoneNumber(_room.id(), interval, kind));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        // With no message prefix, and with _loadPhoneInfo as the reload to use.
        co_await _afterFailedChange(failure, QString(), &ChatRoomSettingsScreen::_loadPhoneInfo);
        if (!self)
            co_return;
    } else {
        _showMessage(requestedText(fax));
        // The card shows the state the hub reports now, the request under review.
        co_await _loadPhoneInfo();
        if (!self)
            co_return;
    }
    // Cleared only after the failure handling or the reload has finished, so the button stays
    // disabled for the whole exchange.
    if (fax)
        _requestingFaxNumber = false;
    else
        _requestingPhoneNumber = false;
    // Rebuilds the card so the button, if the card still offers a request, shows its normal label
    // again.
    _refreshNumberCards();
}

QWidget *ChatRoomSettingsScreen::_phoneRow(LineIcon icon, const QString &title,
                                           const QString &detail)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The icon is aligned to the top, so a detail that wraps to several lines grows downward
    // beside it.
    layout->addWidget(RoomSettingsParts::icon(icon, appTheme().navy, 24, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(boldText(QStringLiteral("phoneRowTitle"), title, row));
    texts->addWidget(note(QStringLiteral("phoneRowDetail"), detail, row));
    layout->addLayout(texts, 1);
    return row;
}

QWidget *ChatRoomSettingsScreen::_requestButton(bool fax)
{
    // Each kind's button reads only its own flag. However, _submitPhoneRequest refuses either kind
    // while either flag is set.
    const bool sending = fax ? _requestingFaxNumber : _requestingPhoneNumber;
    QString label = fax ? QStringLiteral("FAX 番号を申請") : QStringLiteral("電話番号を申請");
    if (sending)
        label = QStringLiteral("送信中…");
    QPushButton *button = filledButton(fax ? QStringLiteral("faxRequestButton")
                                           : QStringLiteral("phoneRequestButton"),
                                       label, LineIcon::plus, nullptr);
    button->setEnabled(!sending);
    // The lambda's context is this screen, so the connection ends with it. The request task runs
    // unawaited and checks its own guard after each wait.
    connect(button, &QPushButton::clicked, this,
            [this, fax] { runUnawaited(_submitPhoneRequest(fax)); });
    return button;
}

ChatRoomSettingsScreen::NumberCardContent
ChatRoomSettingsScreen::_phoneContent(const RoomPhoneNumberInfo &info)
{
    // An assigned number takes precedence over a pending request, which takes precedence over the
    // request offer. For example, an empty number with isPending true shows the hourglass card.
    if (hasText(info.phoneNumber()))
        return {LineIcon::phone, QStringLiteral("この通話ルームの電話番号"),
                ShownText::line(*info.phoneNumber())};
    if (info.isPending())
        return {LineIcon::hourglass, QStringLiteral("電話番号を申請中"),
                QStringLiteral("審査をお待ちください")};
    // The trailing true marks the card as offering a request button. Only organization admins get
    // it; everyone else sees a note.
    if (info.isOrgAdmin())
        return {LineIcon::addCall, QStringLiteral("電話番号の追加"),
                QStringLiteral("この通話ルームに電話番号を付ける申請ができます。承認後に着信できる"
                               "ようになります。"),
                true};
    return {LineIcon::info, QStringLiteral("電話番号の追加"),
            QStringLiteral("電話番号の追加は組織管理者にお問い合わせください。")};
}

// None when the room has no fax card.
std::optional<ChatRoomSettingsScreen::NumberCardContent>
ChatRoomSettingsScreen::_faxContent(const RoomPhoneNumberInfo &info)
{
    if (hasText(info.faxNumber()))
        return NumberCardContent{LineIcon::fax, QStringLiteral("このルームの FAX 番号"),
                                 ShownText::line(*info.faxNumber())};
    if (info.isFaxPending())
        return NumberCardContent{LineIcon::hourglass, QStringLiteral("FAX 番号を申請中"),
                                 QStringLiteral("審査をお待ちください")};
    // Unlike the phone card, the fax card is left out entirely when there is no number, no pending
    // request and no right to request one.
    if (!info.canRequestFax())
        return std::nullopt;
    return NumberCardContent{LineIcon::fax, QStringLiteral("FAX 番号の追加"),
                             QStringLiteral("このルームに FAX 受信専用の番号を付ける申請ができま"
                                            "す。承認後、その番号宛の FAX をチャットに PDF で受"
                                            "信できます。"),
                             true};
}

std::optional<ChatRoomSettingsScreen::NumberCardContent>
ChatRoomSettingsScreen::_numberContent(bool fax) const
{
    // Nothing while a load is running or when no info is held, including after a failed first
    // load.
    if (_loadingPhoneInfo || !_phoneInfo)
        return std::nullopt;
    if (fax)
        return _faxContent(*_phoneInfo);
    return _phoneContent(*_phoneInfo);
}

QWidget *ChatRoomSettingsScreen::_buildNumberCard(bool fax)
{
    // No frame is built without content. A null return means the section is absent.
    if (!_numberContent(fax))
        return nullptr;
    QFrame *frame = card(fax ? QStringLiteral("faxNumberCard") : QStringLiteral("phoneNumberCard"));
    // The frame's column is handed to _cardLines under this card's slot before _showNumberCard,
    // which reads the lines widget back from _lines at that slot.
    _cardLines(fax ? Card::faxNumber : Card::phoneNumber, column(frame));
    _showNumberCard(fax);
    return frame;
}

bool ChatRoomSettingsScreen::_showNumberCard(bool fax)
{
    QWidget *lines = _lines[size_t(fax ? Card::faxNumber : Card::phoneNumber)];
    const std::optional<NumberCardContent> content = _numberContent(fax);
    // False when the card was never built or has no content now. In either case the existing rows
    // are left untouched.
    if (!lines || !content)
        return false;
    QVBoxLayout *layout = _clearRows(lines);
    QWidget *row = _phoneRow(content->icon, content->title, content->detail);
    // _phoneRow builds its row without a parent, so the row is parented to the card's lines here.
    row->setParent(lines);
    layout->addWidget(row);
    if (content->request) {
        // Built without a parent, like the row, and reparented here.
        QWidget *button = _requestButton(fax);
        button->setParent(lines);
        layout->addWidget(button, 0, Qt::AlignRight);
    }
    _showRows(lines);
    return true;
}

QWidget *ChatRoomSettingsScreen::_buildPhoneNumberSection()
{
    return _buildNumberCard(false);
}

QWidget *ChatRoomSettingsScreen::_buildFaxNumberSection()
{
    return _buildNumberCard(true);
}
