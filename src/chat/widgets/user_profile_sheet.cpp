/*
 * A bottom sheet showing one room member's picture, name and role, with a button to start a DM
 * with them. The constructor builds the widgets, shows the caller's fallback name and picture at
 * once, and starts _load, which fetches the member. Every change to _member, _loading or _starting
 * is followed by _show, which redraws all widgets from those fields. The button runs _startDm,
 * whose success emits dmStarted. showUserProfileSheet puts the sheet on the overlay host, closes
 * it on that signal, and returns the room, or nothing if the sheet closed without one.
 */
#include "chat/widgets/user_profile_sheet.h"

#include "chat/models/dm_room.h"
#include "chat/services/chat_api_service.h"
#include "chat/widgets/bottom_sheet_frame.h"
#include "chat/widgets/user_avatar.h"
#include "theme/app_theme.h"
#include "utils/guarded_step.h"
#include "utils/shown_text.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "utils/user_facing_error.h"
#include "utils/utf8_text.h"
#include "widgets/app_message.h"
#include "widgets/line_icon.h"
#include "widgets/overlay_host.h"
#include "widgets/progress_ring.h"
#include "widgets/wrapped_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int avatarRadius = 40;

// The theme's navy at 12% opacity, used only as the input to blended.
QColor lightTint()
{
    QColor tint = appTheme().navy;
    tint.setAlphaF(0.12);
    return tint;
}

// The picture's colours: a light tint with the initial in navy.
QColor blended(const QColor &tint)
{
    // Composites the tint over white per channel as 1 - a + a * c. With a = 0.12, a channel of 0
    // becomes 0.88 and a channel of 1 stays 1, giving an opaque pale shade.
    const qreal a = tint.alphaF();
    return QColor::fromRgbF(1 - a + a * tint.redF(), 1 - a + a * tint.greenF(),
                            1 - a + a * tint.blueF());
}

} // namespace

UserProfileSheet::UserProfileSheet(std::optional<QString> fallbackAvatarUrl, QString fallbackName,
                                   qint64 roomId, qint64 userId, QWidget *parent)
    : QWidget(parent),
      _fallbackAvatarUrl(std::move(fallbackAvatarUrl)),
      _fallbackName(std::move(fallbackName)),
      _roomId(roomId),
      _userId(userId)
{
    setObjectName(QStringLiteral("UserProfileSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *layout = nullptr;
    QWidget *frame = bottomSheetFrame(QStringLiteral("UserProfileSheetFrame"), &layout);
    outer->addWidget(frame);
    layout->setSpacing(10);

    // An empty holder that keeps the avatar's place in the sheet. _show puts the avatar into it
    // and swaps it out when the URL or initial changes.
    _avatarBox = new QWidget(frame);
    auto *avatarLayout = new QVBoxLayout(_avatarBox);
    avatarLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_avatarBox, 0, Qt::AlignHCenter);

    _nameLabel = new WrappedLabel(frame);
    _nameLabel->setObjectName(QStringLiteral("profileName"));
    _nameLabel->setTextFormat(Qt::PlainText);
    _nameLabel->setAlignment(Qt::AlignCenter);
    _nameLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #222;"));
    layout->addWidget(_nameLabel);

    _role = new QLabel(frame);
    _role->setObjectName(QStringLiteral("profileRole"));
    _role->setTextFormat(Qt::PlainText);
    _role->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px;"
                                        " padding: 2px 10px; font-size: 12px;")
                                 .arg(blended(lightTint()).name(), appTheme().navy.name()));
    layout->addWidget(_role, 0, Qt::AlignHCenter);

    _spinner = new ProgressRing(appTheme().navy, 18, frame);
    _spinner->setObjectName(QStringLiteral("profileLoading"));
    layout->addWidget(_spinner, 0, Qt::AlignHCenter);

    _dmButton = new QPushButton(frame);
    _dmButton->setObjectName(QStringLiteral("startDmButton"));
    _dmButton->setIcon(lineIcon(LineIcon::lock, Qt::white, 18));
    _dmButton->setCursor(Qt::PointingHandCursor);
    _dmButton->setMinimumHeight(44);
    _dmButton->setStyleSheet(
            QStringLiteral(
                    "QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                    " font-size: 15px; font-weight: bold; }"
                    " QPushButton:disabled { background: #9AA3B8; }")
                    .arg(appTheme().navy.name()));
    layout->addSpacing(6);
    layout->addWidget(_dmButton);
    // The coroutine is started without being awaited; _startDm's own _starting check ignores
    // repeated clicks while one is running.
    connect(_dmButton, &QPushButton::clicked, this, [this] { runUnawaited(_startDm()); });

    // Fills the widgets from the fallbacks before the fetch starts, so the sheet is never blank
    // while loading.
    _show();
    runUnawaited(_load());
}

// Maps the three role codes to labels. Any other code gives no value, and _show then hides the
// role chip.
std::optional<QString> UserProfileSheet::roleLabel(const QString &role)
{
    if (role == QLatin1String("owner"))
        return utf8Text("オーナー");
    if (role == QLatin1String("admin"))
        return utf8Text("管理者");
    if (role == QLatin1String("member"))
        return utf8Text("メンバー");
    return std::nullopt;
}

QString UserProfileSheet::_name() const
{
    return _member ? _member->name() : _fallbackName;
}

std::optional<QString> UserProfileSheet::_avatarUrl() const
{
    // A member with no URL, or an empty one, falls back to the caller's URL, so a loaded profile
    // never erases a picture that was already showing.
    if (_member && _member->avatarUrl() && !_member->avatarUrl()->isEmpty())
        return _member->avatarUrl();
    return _fallbackAvatarUrl;
}

void UserProfileSheet::_show()
{
    const std::optional<QString> url = _avatarUrl();
    // UserAvatar fixes its URL and initial when it is built, so a changed value needs a new
    // avatar. When both match, the old avatar is left in place.
    if (!_avatar || _avatar->avatarUrl() != url.value_or(QString())
        || _avatar->initial() != avatarInitial(_name(), QStringLiteral("?"))) {
        // On the first call _avatar is null, and deleting it does nothing.
        delete _avatar;
        const QString shownUrl = url.value_or(QString());
        // An empty URL is passed as no URL, so UserAvatar draws the initial and never consults the
        // cache.
        _avatar = new UserAvatar(_name(), shownUrl.isEmpty() ? std::nullopt : url, avatarRadius,
                                 blended(lightTint()), appTheme().navy, _avatarBox);
        _avatar->setObjectName(QStringLiteral("profileAvatar"));
        _avatarBox->layout()->addWidget(_avatar);
    }
    _nameLabel->setText(ShownText::paragraph(_name(), ShownText::lineBudget));
    const std::optional<QString> role = _member ? roleLabel(_member->role()) : std::nullopt;
    _role->setText(role.value_or(QString()));
    _role->setVisible(role.has_value());
    _spinner->setVisible(_loading);
    // The button stays disabled from the first click until a failure resets _starting.
    _dmButton->setText(_starting ? utf8Text("開始中…") : utf8Text("シークレットDMを送る"));
    _dmButton->setEnabled(!_starting);
}

QCoro::Task<> UserProfileSheet::_load()
{
    const std::optional<TaskOutcome<User>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::fetchRoomUser(_roomId, _userId)));
    // An empty result ends the coroutine without touching any member or widget.
    if (!outcome)
        co_return;
    _loading = false;
    // A failure keeps the fallback name and picture; it only stops the spinner and shows the
    // message.
    if (outcome->failure)
        showAppMessage(this, utf8Text("プロフィールを取得できませんでした"));
    else
        _member = outcome->value;
    _show();
}

QCoro::Task<> UserProfileSheet::_startDm()
{
    if (_starting)
        co_return;
    _starting = true;
    _show();
    const std::optional<TaskOutcome<DmRoom>> outcome =
            co_await guardedStep(this, outcomeOf(ChatApiService::startDm(_userId)));
    if (!outcome)
        co_return;
    // Only a failure clears _starting. On success the button stays disabled, because under
    // showUserProfileSheet dmStarted closes the sheet.
    if (outcome->failure) {
        _starting = false;
        _show();
        showAppMessage(this,
                       utf8Text("DM を開始できませんでした: ") + userFacingError(outcome->failure));
        co_return;
    }
    Q_EMIT dmStarted(outcome->value->toChatRoom());
}

QCoro::Task<std::optional<ChatRoom>> showUserProfileSheet(QWidget *context,
                                                          std::optional<QString> fallbackAvatarUrl,
                                                          QString fallbackName, qint64 roomId,
                                                          qint64 userId)
{
    OverlayHost *host = OverlayHost::of(context);
    // Without an overlay host, no sheet is created and the result is empty.
    if (!host)
        co_return std::nullopt;
    auto *sheet = new UserProfileSheet(std::move(fallbackAvatarUrl), std::move(fallbackName),
                                       roomId, userId);
    // Shared between the signal handler, which lives as long as the sheet's connection, and this
    // coroutine, which reads it after the sheet closes. It stays empty if the sheet closes any
    // other way.
    auto started = std::make_shared<std::optional<ChatRoom>>();
    QObject::connect(sheet, &UserProfileSheet::dmStarted, sheet,
                     [sheet, started](const ChatRoom &room) {
                         *started = room;
                         OverlayHost::closeModal(sheet);
                     });
    // Suspends until the sheet closes, whether through dmStarted or otherwise.
    co_await host->showBottomSheet(sheet);
    co_return *started;
}
