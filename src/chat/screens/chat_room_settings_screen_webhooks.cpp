// The room settings page's webhooks card: the list, and for the owner issue, copy, regenerate
// and revoke.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/screens/room_settings_parts.h"
#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "widgets/busy_button.h"
#include "widgets/progress_ring.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace RoomSettingsParts;

namespace {

constexpr int webhookNameMaxLength = 80;

} // namespace

// Sets the loading flag and redraws, so the rows show the progress ring while the room's webhooks
// are fetched. Afterwards loading is cleared and loaded is set whether or not the fetch failed. A
// failure keeps whatever _webhooks held before and shows the error as a message. A success
// replaces the list as a whole and redraws it.
QCoro::Task<> ChatRoomSettingsScreen::_loadWebhooks()
{
    // The screen can be destroyed while the fetch is awaited; the guard then reads null and the
    // coroutine returns without touching any member.
    QPointer<ChatRoomSettingsScreen> self = this;
    _webhooksLoading = true;
    _showWebhooks();
    const TaskOutcome<QList<ChatWebhook>> webhooks =
            co_await outcomeOf(ChatApiService::fetchWebhooks(_room.id()));
    // The failure is copied out before the guard check, so nothing of the outcome is read after a
    // possible return.
    const std::exception_ptr failure = webhooks.failure;
    if (!self)
        co_return;
    // Loaded either way: there is no retry in this visit.
    _webhooksLoading = false;
    _webhooksLoaded = true;
    if (failure) {
        _showWebhooks();
        _showMessage(QString::fromUtf8("Webhook 一覧の取得失敗: ") + userFacingError(failure));
        co_return;
    }
    // The fetched list replaces the local one as a whole; it is not merged with it.
    _webhooks = *webhooks.value;
    _showWebhooks();
}

// _issuingWebhook makes a second click during a request return at once. It is set and shown before
// the await, so _showWebhookOwnerControls puts the issue button in its busy state. A success
// appends the new webhook at the end of the local list without reloading it, and empties the name
// field. A failure goes to _afterFailedChange with its prefix and _loadWebhooks.
QCoro::Task<> ChatRoomSettingsScreen::_createWebhook()
{
    if (_issuingWebhook)
        co_return;
    QPointer<ChatRoomSettingsScreen> self = this;
    // A blank name lets the hub name the webhook.
    QString name;
    // Without the owner controls there is no field, and the name stays empty.
    if (_webhookName)
        name = _webhookName->text().trimmed();
    _issuingWebhook = true;
    _showWebhooks();
    const TaskOutcome<ChatWebhook> created =
            co_await outcomeOf(ChatApiService::createWebhook(_room.id(), name));
    const std::exception_ptr failure = created.failure;
    if (!self)
        co_return;
    // The flag is cleared before either branch, so the button leaves its busy state whatever the
    // outcome.
    _issuingWebhook = false;
    if (failure) {
        // The name stays, to be sent again.
        _showWebhooks();
        co_await _afterFailedChange(failure, QString::fromUtf8("発行失敗: "),
                                    &ChatRoomSettingsScreen::_loadWebhooks);
        co_return;
    }
    _webhooks.append(*created.value);
    if (_webhookName)
        _webhookName->clear();
    _showWebhooks();
    _showMessage(QString::fromUtf8("Webhook を発行しました"));
}

// Copies the full URL from the model, not the shortened text shown in the tile.
void ChatRoomSettingsScreen::_copyWebhookUrl(const ChatWebhook &webhook)
{
    QGuiApplication::clipboard()->setText(webhook.url());
    _showMessage(QStringLiteral("Webhook URL をコピーしました"));
}

// The webhook is taken by value: every redraw rebuilds the tiles, and the copy in the coroutine
// frame outlives the tile whose button started it. Nothing is sent unless the user confirms and
// the screen still exists.
QCoro::Task<> ChatRoomSettingsScreen::_regenerateWebhook(ChatWebhook webhook)
{
    QPointer<ChatRoomSettingsScreen> self = this;
    const QString message = QString::fromUtf8("現在の URL は無効になります。よろしいですか？");
    const QString title = QString::fromUtf8("トークンを再生成");
    const bool confirmed = co_await _confirm(message, title);
    if (!self || !confirmed)
        co_return;
    const TaskOutcome<ChatWebhook> renewed =
            co_await outcomeOf(ChatApiService::regenerateWebhook(webhook.id()));
    const std::exception_ptr failure = renewed.failure;
    if (!self)
        co_return;
    if (failure) {
        co_await _afterFailedChange(failure, QString::fromUtf8("再生成失敗: "),
                                    &ChatRoomSettingsScreen::_loadWebhooks);
        co_return;
    }
    // By id, in place: a row revoked meanwhile does not come back.
    for (ChatWebhook &listed : _webhooks) {
        // Every entry with a matching id gets the regenerated webhook, which carries the new URL.
        if (listed.id() == webhook.id())
            listed = *renewed.value;
    }
    _showWebhooks();
    _showMessage(QString::fromUtf8("トークンを再生成しました"));
}

// Like regeneration, this is a by-value copy and asks for confirmation first. The local row is
// removed only after the server has confirmed the deletion; a failure leaves the list as it was.
QCoro::Task<> ChatRoomSettingsScreen::_deleteWebhook(ChatWebhook webhook)
{
    QPointer<ChatRoomSettingsScreen> self = this;
    const QString message =
            QString::fromUtf8("この Webhook を削除します。以後この URL では投稿できません。");
    const QString title = QString::fromUtf8("Webhook を失効");
    const bool confirmed = co_await _confirm(message, title);
    if (!self || !confirmed)
        co_return;
    const TaskOutcome<void> outcome =
            co_await outcomeOf(ChatApiService::deleteWebhook(webhook.id()));
    const std::exception_ptr failure = outcome.failure;
    if (!self)
        co_return;
    if (failure) {
        co_await _afterFailedChange(failure, QString::fromUtf8("失効失敗: "),
                                    &ChatRoomSettingsScreen::_loadWebhooks);
        co_return;
    }
    // The id is copied so the predicate captures only a number.
    const qint64 id = webhook.id();
    _webhooks.removeIf([id](const ChatWebhook &listed) { return listed.id() == id; });
    _showWebhooks();
    _showMessage(QString::fromUtf8("Webhook を失効しました"));
}

// Returns a parentless frame, which _showWebhooks reparents into the rows. The frame carries the
// id as its "webhookId" property, and the URL label holds the full URL as its "url" property. The
// name falls back to "Webhook" when it is absent or shows as empty.
QWidget *ChatRoomSettingsScreen::_webhookTile(const ChatWebhook &webhook)
{
    auto *tile = new QFrame;
    tile->setObjectName(QStringLiteral("webhookTile"));
    tile->setProperty("webhookId", webhook.id());
    tile->setStyleSheet(
            QStringLiteral("#webhookTile { background: #F3F3F3; border-radius: 8px; }"));
    auto *layout = new QVBoxLayout(tile);
    layout->setContentsMargins(12, 8, 6, 10);
    layout->setSpacing(2);

    auto *first = new QHBoxLayout;
    first->setSpacing(0);
    const QString name = ShownText::line(webhook.name().value_or(QString()));
    first->addWidget(boldText(QStringLiteral("webhookName"),
                              name.isEmpty() ? QStringLiteral("Webhook") : name, tile),
                     1);
    // A masked webhook gets neither the copy, the regenerate nor the revoke button; its tile shows
    // only the name, the URL text and the last use.
    if (!webhook.masked()) {
        QToolButton *copy = iconButton(QStringLiteral("copyWebhookButton"), LineIcon::copy,
                                       appTheme().navy, QStringLiteral("URL をコピー"), tile);
        // Each lambda holds its own copy of the webhook, because the tile and the reference it was
        // built from do not outlast the next redraw.
        connect(copy, &QToolButton::clicked, this, [this, webhook] { _copyWebhookUrl(webhook); });
        QToolButton *regenerate =
                iconButton(QStringLiteral("regenerateWebhookButton"), LineIcon::refresh,
                           appTheme().navy, QStringLiteral("トークン再生成"), tile);
        connect(regenerate, &QToolButton::clicked, this,
                [this, webhook] { runUnawaited(_regenerateWebhook(webhook)); });
        QToolButton *revoke = iconButton(QStringLiteral("revokeWebhookButton"), LineIcon::linkOff,
                                         appTheme().red, QStringLiteral("失効"), tile);
        connect(revoke, &QToolButton::clicked, this,
                [this, webhook] { runUnawaited(_deleteWebhook(webhook)); });
        first->addWidget(copy);
        first->addWidget(regenerate);
        first->addWidget(revoke);
    }
    layout->addLayout(first);

    // The URL as the hub sent it; it may break anywhere so that a long one fits the row.
    const QString shownUrl = ShownText::paragraph(webhook.url(), ShownText::lineBudget);
    QLabel *url = note(QStringLiteral("webhookUrl"), breakableAnywhere(shownUrl), tile);
    url->setProperty("url", webhook.url());
    url->setToolTip(shownUrl);
    layout->addWidget(url);
    // The last-use line is added only when the hub sent a time.
    if (webhook.lastUsedAt())
        layout->addWidget(note(QStringLiteral("webhookLastUsed"),
                               QStringLiteral("最終利用: ") + *webhook.lastUsedAt(), tile));
    return tile;
}

// Lays out the card as heading, note and then the rows container. _showWebhooks then appends the
// owner field and button, or the non-owner note, to the same column below the rows.
QWidget *ChatRoomSettingsScreen::_buildWebhookSection()
{
    QFrame *frame = card(QStringLiteral("webhookCard"));
    QVBoxLayout *layout = column(frame);
    layout->addLayout(heading(LineIcon::webhook, QStringLiteral("webhookTitle"),
                              QStringLiteral("Webhook（外部連携）"), frame));
    layout->addWidget(note(QStringLiteral("webhookNote"),
                           QStringLiteral("外部システムから URL を呼び出すと、このルームにメッセー"
                                          "ジを投稿できます。URL はパスワードと同じ扱いで管理して"
                                          "ください。"),
                           frame));
    // The rows keep the card's spacing, as if they stood in the card itself.
    _webhookRows = new QWidget(frame);
    auto *rows = new QVBoxLayout(_webhookRows);
    rows->setContentsMargins(0, 0, 0, 0);
    // The rows layout takes the column's spacing, so tiles are spaced like the card's other
    // children.
    rows->setSpacing(layout->spacing());
    layout->addWidget(_webhookRows);
    // This runs after the rows are added to the column, so the owner controls it appends land
    // below them.
    _showWebhooks();
    return frame;
}

// Does nothing until the section exists. Otherwise it empties the rows and fills them with one of
// three things: the ring while loading, the empty text, or one tile per webhook in list order.
// Every change to the webhook state calls it.
void ChatRoomSettingsScreen::_showWebhooks()
{
    if (!_webhookRows)
        return;
    QVBoxLayout *rows = _clearRows(_webhookRows);
    // Loading takes precedence, so a list kept from an earlier load is hidden while a new fetch
    // runs.
    if (_webhooksLoading) {
        auto *ring = new ProgressRing(appTheme().navy, 22, _webhookRows);
        ring->setObjectName(QStringLiteral("webhooksLoading"));
        rows->addWidget(ring, 0, Qt::AlignCenter);
    } else if (_webhooks.isEmpty()) {
        rows->addWidget(text(QStringLiteral("webhooksEmpty"),
                             QStringLiteral("まだ Webhook はありません"), _webhookRows));
    } else {
        for (const ChatWebhook &webhook : _webhooks) {
            QWidget *tile = _webhookTile(webhook);
            tile->setParent(_webhookRows);
            rows->addWidget(tile);
        }
    }
    _showRows(_webhookRows);
    _showWebhookOwnerControls();
    _orderTabs();
}

void ChatRoomSettingsScreen::_showWebhookOwnerControls()
{
    // The owner controls go into the card itself, which is the rows container's parent.
    QWidget *frame = _webhookRows ? _webhookRows->parentWidget() : nullptr;
    if (!frame)
        return;
    // The card's layout is the QVBoxLayout that column() set in _buildWebhookSection.
    auto *layout = static_cast<QVBoxLayout *>(frame->layout());
    if (_isOwner()) {
        // Deleting through the QPointer nulls it, so a later switch back to non-owner would build
        // the note again; delete on null does nothing.
        delete _webhookOwnerNote.data();
        // The field and button are built once; later calls only update the button's busy state.
        if (!_webhookName) {
            _webhookName = new QLineEdit(frame);
            _webhookName->setObjectName(QStringLiteral("webhookNameField"));
            _webhookName->setPlaceholderText(QStringLiteral("表示名（例: 着信通知）"));
            _webhookName->setMaxLength(webhookNameMaxLength);
            _webhookName->setStyleSheet(
                    QStringLiteral("QLineEdit { background: white; border: 1px solid"
                                   " #D0D0D0; border-radius: 8px; padding: 7px 10px; }"));
            layout->addWidget(_webhookName);
            _issueWebhook = new BusyButton(QStringLiteral("Webhook を発行"), frame);
            _issueWebhook->setObjectName(QStringLiteral("issueWebhookButton"));
            _issueWebhook->setCursor(Qt::PointingHandCursor);
            _issueWebhook->setStyleSheet(filledButtonStyle());
            connect(_issueWebhook, &QPushButton::clicked, this,
                    [this] { runUnawaited(_createWebhook()); });
            layout->addWidget(_issueWebhook);
            // Widgets added to a card that is already visible stay hidden until shown.
            _webhookName->show();
            _issueWebhook->show();
        }
        _issueWebhook->setBusy(_issuingWebhook);
    } else if (!_webhookOwnerNote) {
        _webhookOwnerNote = note(QStringLiteral("webhookOwnerNote"),
                                 QStringLiteral("URL の閲覧・発行・再生成・失効はルームのオーナーの"
                                                "み行えます。"),
                                 frame);
        layout->addWidget(_webhookOwnerNote);
        _webhookOwnerNote->show();
    }
}
