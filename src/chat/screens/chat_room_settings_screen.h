#pragma once

#include "chat/models/chat_room.h"
#include "chat/models/chat_webhook.h"
#include "chat/models/room_phone_number_info.h"
#include "chat/models/room_telephony_info.h"
#include "utils/outside_picture.h"
#include "widgets/line_icon.h"

#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QWidget>

#include <qcorotask.h>

#include <array>
#include <optional>

class AppBar;
class BusyButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SegmentedButtons;

// The settings page of one chat room, pushed with the room: its name and icon, the user's
// notification level and notify window, the room's phone and fax numbers (chat flavour), the
// telephony cards of a room with a number, the webhooks and the deletion.
//
// The page closes with the text "deleted" after the room was deleted, otherwise with whether
// something was saved in this visit (a bool); the back button closes it that way too. What a
// user may do is the hub's to decide: the page only hides the owner's controls from others.
//
// The column is built once. Each load and action writes its own fields and updates the cards
// that show them, in their place; every step after a wait first checks that the page is still
// there.
class ChatRoomSettingsScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *deletedResult = "deleted";

    explicit ChatRoomSettingsScreen(ChatRoom room, QWidget *parent = nullptr);
    ~ChatRoomSettingsScreen() override;

private:
    // Opening: started side by side, none waits for another.
    QCoro::Task<> _loadRoomUsers();
    QCoro::Task<> _loadNotifyWindow();
    QCoro::Task<> _loadPhoneInfo();
    QCoro::Task<> _loadTelephony();
    QCoro::Task<> _loadWebhooks();

    // The signed-in user is the room's owner by the member load.
    bool _isOwner() const;
    // The phone and fax cards and the telephony cards exist in the chat flavour only.
    bool _showPhoneSection() const;
    bool _showsTelephonyCards() const;
    // Closes the page with the changed flag.
    void _leave();
    void _showMessage(const QString &text);
    using ReadBack = QCoro::Task<> (ChatRoomSettingsScreen::*)();
    // A change that failed: a refusal says so after `refusedPrefix`; one whose outcome is not
    // known says that in the one wording, and the cards then show what the hub holds
    // (`readBack`).
    QCoro::Task<> _afterFailedChange(std::exception_ptr failure, QString refusedPrefix,
                                     ReadBack readBack);
    // The room's own settings as the hub holds them: name, icon, notification level, window.
    QCoro::Task<> _readBackRoom();
    // After a deletion whose outcome is not known: the page goes when the hub no longer has
    // the room.
    QCoro::Task<> _readBackDeletion();

    // Header.
    QCoro::Task<> _editRoomName();
    QCoro::Task<> _changeRoomIcon();
    // The icon URL with the icon stamp as its query item "v", beside any query it has.
    QString _stampedIconUrl() const;
    void _ensureIconImage(const QString &url);
    QCoro::Task<> _loadIconImage(QString url);

    // Notifications.
    QCoro::Task<> _setNotificationLevel(QString level);
    static QString _levelDescription(const QString &level);

    // Notify window.
    QCoro::Task<> _pickWindowTime(bool isStart);
    QCoro::Task<> _saveNotifyWindow();
    QCoro::Task<> _clearNotifyWindow();
    static QString _todToString(QTime time);
    static std::optional<QTime> _todFromString(const std::optional<QString> &text);

    // Deletion.
    QCoro::Task<> _deleteRoom();
    QString _deletionText() const;

    // Phone and fax numbers.
    QCoro::Task<> _submitPhoneRequest(bool fax);

    // Telephony: the incoming mode, ring targets and no-answer editors, the announce sound,
    // the AI agent's screen and the business hours. Each save reloads the record.
    QCoro::Task<> _editIncomingMode();
    QCoro::Task<> _editExternalForwards();
    QCoro::Task<> _editVoicemailSettings();
    QCoro::Task<> _editAnnounceSound();
    QCoro::Task<> _deleteAnnounceSound();
    QCoro::Task<> _openAiAgent();
    QCoro::Task<> _editSchedule();
    // One line of the ring targets card; `position` counts from 1 over members and numbers.
    static QString _memberLabel(const RoomRingMember &member, bool sequential, int position);
    static QString _forwardLabel(const RoomExternalForward &forward, bool sequential, int position);
    // The business days as day letters in the week's order, "毎日" for none.
    static QString _weekdaysLabel(const QStringList &codes);
    static QString _closingActionLabel(const QString &action);

    // Webhooks.
    QCoro::Task<> _createWebhook();
    void _copyWebhookUrl(const ChatWebhook &webhook);
    QCoro::Task<> _regenerateWebhook(ChatWebhook webhook);
    QCoro::Task<> _deleteWebhook(ChatWebhook webhook);
    QCoro::Task<bool> _confirm(QString message, QString title);

    // The view: the cards in their fixed order in one column built with the page. A card is
    // there only while it applies; refreshing it builds it anew or takes it out, in its place.
    enum class Card {
        header,
        notification,
        notifyWindow,
        phoneNumber,
        faxNumber,
        incomingMode,
        ringTargets,
        aiAgent,
        noAnswer,
        schedule,
        webhooks,
        deletion,
    };
    static constexpr int cardCount = int(Card::deletion) + 1;
    void _refreshCard(Card card);
    // The cards that show the owner's controls, once the owner is known.
    void _refreshOwnerCards();
    // The telephony cards, and the notify window that a number replaces with business hours.
    void _refreshTelephonyCards();
    void _refreshNumberCards();
    // The card as it applies now, or null when it has no place on the page.
    QWidget *_buildCard(Card card);
    // Shows the state on the card that is there, when the card can take it without being
    // built anew; false otherwise.
    bool _updateInPlace(Card card);
    // Takes a widget off the page at once; it goes later, as it may hold the button whose
    // click is being handled.
    static void _discard(QWidget *widget);
    // Empties a column of rows (each discarded), for new rows.
    static QVBoxLayout *_clearRows(QWidget *rows);
    // Shows the new rows at once, laid out with the card, as a card built whole shows them.
    static void _showRows(QWidget *rows);
    // Tab goes through the column top to bottom, also past rows and cards added later.
    void _orderTabs();
    // The column under a card's heading that holds the lines that change, spaced as the
    // card's own column.
    QVBoxLayout *_cardLines(Card card, QVBoxLayout *cardColumn);
    bool _updateLines(Card card);
    bool _fillLines(Card card);
    // One of the four editable telephony cards: its heading with "編集" for the owner, which
    // calls `edit`, its lines, and the owner-only note for everyone else.
    struct EditableCardLook
    {
        QString name;
        LineIcon icon;
        QString title;
        QString editName;
    };
    QWidget *_buildEditableCard(Card card, const EditableCardLook &look,
                                QCoro::Task<> (ChatRoomSettingsScreen::*edit)());
    QWidget *_buildContent();
    // What the header, notification, notify window and delete cards show, on their widgets.
    void _showRoomHeader();
    void _showRoomIcon();
    void _showNotificationLevel();
    bool _showNotifyWindow();
    void _showDeleting();
    QWidget *_buildRoomHeader();
    QWidget *_buildRoomIcon();
    QWidget *_buildNotificationSection();
    QWidget *_buildNotifyWindowSection();
    QWidget *_buildPhoneNumberSection();
    QWidget *_buildFaxNumberSection();
    QWidget *_phoneRow(LineIcon icon, const QString &title, const QString &detail);
    // The number cards keep their frame and write their row and button again into it; none
    // while the state is loading, and none for a fax that cannot be requested.
    struct NumberCardContent
    {
        LineIcon icon;
        QString title;
        QString detail;
        bool request = false; // the request button below the row
    };
    static NumberCardContent _phoneContent(const RoomPhoneNumberInfo &info);
    static std::optional<NumberCardContent> _faxContent(const RoomPhoneNumberInfo &info);
    std::optional<NumberCardContent> _numberContent(bool fax) const;
    QWidget *_buildNumberCard(bool fax);
    bool _showNumberCard(bool fax);
    QWidget *_requestButton(bool fax);
    // The telephony cards of a room with a number, in their order; each empty while no
    // telephony record is loaded.
    QWidget *_buildIncomingModeSection();
    // The lines of the four editable telephony cards, written again into their place on the
    // card from the record; the ring targets give false when the mode rings nobody.
    void _showIncomingMode();
    bool _showRingTargets();
    void _showNoAnswer();
    void _showSchedule();
    QWidget *_buildAnnounceSound(const RoomTelephonyInfo &telephony);
    QWidget *_buildExternalForwardSection();
    QWidget *_buildAiAgentSection();
    QWidget *_buildVoicemailSection();
    QWidget *_buildScheduleSection();
    QWidget *_buildWebhookSection();
    // The webhooks card's rows and its owner's controls, as the list and the owner id stand.
    void _showWebhooks();
    void _showWebhookOwnerControls();
    QWidget *_webhookTile(const ChatWebhook &webhook);
    QWidget *_buildDeleteSection();

    const ChatRoom _room;
    AppBar *_appBar;
    QScrollArea *_scroll;
    QVBoxLayout *_list = nullptr;
    std::array<QPointer<QWidget>, cardCount> _cards;
    // The lines of the cards that refill them, and whether the card was built for the owner.
    std::array<QPointer<QWidget>, cardCount> _lines;
    std::array<bool, cardCount> _linesForOwner{};
    // The widgets of the cards that change in place.
    struct HeaderParts
    {
        QPointer<QToolButton> icon;
        QPointer<QLabel> name;
    } _header;
    struct NotificationParts
    {
        QPointer<SegmentedButtons> levels;
        QPointer<QLabel> description;
    } _notification;
    struct NotifyWindowParts
    {
        // The owner's controls, or everyone else's text.
        QPointer<QPushButton> start;
        QPointer<QPushButton> end;
        QPointer<QPushButton> save;
        QPointer<QToolButton> clear;
        QPointer<QHBoxLayout> actions;
        QPointer<QLabel> text;
    } _notifyWindow;
    struct DeleteParts
    {
        QPointer<QToolButton> remove;
        QPointer<QWidget> progress;
    } _deletion;

    QString _roomName;
    std::optional<QString> _iconUrl;
    QString _iconStamp;
    // The icon of the last finished load (null when it failed) and the URL being loaded.
    QString _iconImageUrl;
    QPixmap _iconImage;
    OutsidePicture::Why _iconRefusal = OutsidePicture::Why::none;
    QString _iconLoadingUrl;

    QString _notificationLevel;
    bool _savingLevel = false;
    std::optional<QTime> _windowStart;
    std::optional<QTime> _windowEnd;
    bool _savingWindow = false;

    std::optional<qint64> _ownerUserId;
    bool _changed = false;
    bool _deleting = false;

    std::optional<RoomTelephonyInfo> _telephony;
    std::optional<RoomPhoneNumberInfo> _phoneInfo;
    bool _loadingPhoneInfo = true;
    bool _requestingPhoneNumber = false;
    bool _requestingFaxNumber = false;

    QList<ChatWebhook> _webhooks;
    bool _webhooksLoading = false;
    bool _webhooksLoaded = false;
    bool _issuingWebhook = false;
    // The webhooks card's parts that change: the rows, and the owner's name field and button
    // or everyone else's note.
    QPointer<QWidget> _webhookRows;
    QPointer<QLineEdit> _webhookName;
    QPointer<BusyButton> _issueWebhook;
    QPointer<QWidget> _webhookOwnerNote;
};
