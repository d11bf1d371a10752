// The account screen's view: every redraw builds the list of cards again from the page's state
// and the held identity.

#include "auth/tamsel_account_screen.h"

#include "auth/auth_service.h"
#include "auth/avatar_image.h"
#include "auth/pbx_extension_badge.h"
#include "sip/accounts/sip_registration_status.h"
#include "theme/app_theme.h"
#include "update/app_version_service.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "variant/brand.h"
#include "variant/brand_terms.h"
#include "widgets/line_icon.h"
#include "widgets/progress_ring.h"

#include <QCheckBox>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The avatar box, its button and its icon are all this many pixels square. The camera dot and the
// upload ring are placed from it: the ring sits at (44 - 20) / 2 = 12 on both axes, and the dot
// sits at 44 - 18 = 26, in the bottom-right corner.
constexpr int avatarSize = 44;
// Caps the card column's width. On wider windows, the stretches on both sides of the column take
// up the rest of the space.
constexpr int maxColumnWidth = 480;
// Used only by the up-to-date version badge, for both its check icon and its text.
const QColor green{0x2E, 0x7D, 0x32};

// The registration picture the extension badge is read from, at each redraw.
PbxRegistrationPicture currentRegistrationPicture()
{
    // Starts from the struct's defaults. The active label is filled in only when an active
    // registration exists; otherwise it keeps its default.
    PbxRegistrationPicture picture;
    if (const auto active = SipRegistrationStatus::active())
        picture.activeLabel = active->label;
    // Only the registered state counts as registered. Every other registration state gives false
    // here.
    picture.activeRegistered = SipRegistrationStatus::state() == RegistrationState::registered;
    picture.dualRegistered = SipRegistrationStatus::dualRegistered();
    picture.orgStatus = SipRegistrationStatus::orgStatus();
    return picture;
}

// A white rounded card with a faint shadow. The "#name" selector limits the background and radius
// to the frame itself, so they do not cascade to its child labels and buttons. For that reason,
// each card is given its own object name.
QFrame *card(const QString &name)
{
    auto *frame = new QFrame;
    frame->setObjectName(name);
    frame->setStyleSheet(
            QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(name));
    // The effect is parented to the frame and installed with setGraphicsEffect, so the frame owns
    // it and it is deleted with the card.
    auto *shadow = new QGraphicsDropShadowEffect(frame);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 24));
    frame->setGraphicsEffect(shadow);
    return frame;
}

// Labels wrap by default. Callers that need one line, such as the unread badge and the extension
// username, turn wrapping off afterwards.
QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    return l;
}

// A fixed size keeps the layout from stretching the icon's label beyond the pixmap's size.
QLabel *iconLabel(LineIcon icon, const QColor &color, int size, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setPixmap(lineIconPixmap(icon, color, size));
    l->setFixedSize(size, size);
    return l;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E6E6E6;"));
    return line;
}

// A borderless, auto-raised text button coloured by `color`. It is used for the logout, retry,
// delete and cancel-deletion actions.
QToolButton *textButton(const QString &name, const QString &text, const QColor &color,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; border: none; padding: 6px 8px; }")
                    .arg(color.name()));
    return button;
}

// A row of a card that reacts to a click anywhere on it.
class ClickableRow : public QWidget
{
public:
    // The pointer cursor is set even when the callback is empty. A caller whose row has no action
    // must reset the cursor itself, as the version badge does.
    ClickableRow(const QString &name, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), _onClick(std::move(onClick))
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
    }

    // An empty callback makes this do nothing, so a row built without an action stays inert.
    void click() const
    {
        if (_onClick)
            _onClick();
    }

protected:
    // Clicks only on a left-button release that lands inside the row. A press that is dragged off
    // the row before release does not fire. The event is still passed on to QWidget.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            click();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> _onClick;
};

} // namespace

// Rebuilds the whole page instead of patching widgets, then puts back the vertical scroll offset
// so the page does not jump to the top. takeWidget releases the scroll area's ownership of the old
// content, so this code can dispose of it.
void TamselAccountScreen::_redraw()
{
    // Read before the old content is removed, while the scroll bar still reflects the old content.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // The old content may hold the button whose click is being handled: it goes later.
    if (QWidget *old = _scroll->takeWidget()) {
        old->hide();
        // deleteLater is used rather than delete because the button whose click led here may
        // belong to the old content; hiding it first keeps the old and new content from showing
        // together until the deferred deletion runs.
        old->deleteLater();
    }
    _scroll->setWidget(_buildContent());
    _scroll->verticalScrollBar()->setValue(scrolled);
}

// Cards stack in this order: intro, account, membership, links, desktop options, footer, and the
// deletion section. A final stretch keeps them at the top when the content is shorter than the
// view.
QWidget *TamselAccountScreen::_buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("accountContent"));
    // The column has a stretch on each side. The column takes up to maxColumnWidth, and the
    // stretches share whatever width is left, which centres it.
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 8, 16, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxColumnWidth);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    auto *list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(12);

    // The intro text begins with the brand's own term for its user account, followed by a fixed
    // sentence saying the login serves both calls and chat.
    auto *intro = label(
            QStringLiteral("accountIntro"),
            BrandTerms::current().userLabel()
                    + QStringLiteral("は電話（通話）とチャットの両方で使う共通のログインです。"),
            column);
    intro->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    list->addWidget(intro);
    list->addWidget(_buildAccountCard());
    // The membership card and the deletion section appear only while logged in. Logged out, the
    // page shows the account card with a login button, the links, the desktop options and the
    // footer.
    if (_isLoggedIn())
        list->addWidget(_buildMembershipCard());
    list->addWidget(_buildLinksCard());
    list->addWidget(_buildDesktopCard());
    list->addWidget(_buildFooter());
    if (_isLoggedIn())
        list->addWidget(_buildDeletionSection());
    list->addStretch(1);
    return content;
}

// Appends a version query to the held avatar URL. For example, with _avatarVersion at 3 the URL
// ends in "?v=3". Raising the version yields a new URL, so _ensureAvatarImage fetches it again
// instead of reusing the kept image. Without a base URL, the result is empty.
QString TamselAccountScreen::_avatarUrl() const
{
    const auto base = AuthService::myAvatarUrl();
    return base ? *base + QStringLiteral("?v=") + QString::number(_avatarVersion) : QString();
}

// Skips an empty URL, the URL of the last finished load (even when that load failed and left a
// null image) and the URL already in flight. A failed URL is therefore not fetched again until the
// URL changes.
void TamselAccountScreen::_ensureAvatarImage(const QString &url)
{
    if (url.isEmpty() || url == _avatarImageUrl || url == _avatarLoadingUrl)
        return;
    // Recorded before the fetch starts, so a redraw that happens during the fetch finds this URL
    // in flight and does not start a second fetch.
    _avatarLoadingUrl = url;
    runUnawaited(_loadAvatarImage(url));
}

QCoro::Task<> TamselAccountScreen::_loadAvatarImage(QString url)
{
    // The page may be destroyed while the fetch is awaited. The QPointer then becomes null, and
    // the member state is left untouched.
    QPointer<TamselAccountScreen> self = this;
    // A null image leaves the navy person icon in place.
    const QPixmap image = co_await AvatarImage::fetch(url);
    // Also drops the result when a newer URL has replaced this one as the load in flight. For
    // example, if "?v=2" starts while "?v=1" is loading, the "?v=1" image is discarded.
    if (!self || self->_avatarLoadingUrl != url)
        co_return;
    _avatarLoadingUrl.clear();
    // A null image is stored too. The failed URL then counts as loaded, is not fetched again, and
    // shows the person icon.
    _avatarImageUrl = url;
    _avatarImage = image;
    // The redraw lets _buildAvatar find the finished image under the current URL.
    _redraw();
}

// Picks one of three pictures. Logged out, it shows a faded outline icon. Logged in without a user
// id, it shows the navy person icon. Otherwise, it shows the fetched image once loaded, or the
// person icon until then.
QWidget *TamselAccountScreen::_buildAvatar()
{
    const bool loggedIn = _isLoggedIn();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("avatarBox"));
    box->setFixedSize(avatarSize, avatarSize);

    auto *avatar = new QToolButton(box);
    avatar->setObjectName(QStringLiteral("avatar"));
    avatar->setGeometry(0, 0, avatarSize, avatarSize);
    avatar->setIconSize(QSize(avatarSize, avatarSize));
    avatar->setAutoRaise(true);
    avatar->setStyleSheet(
            QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    QString shows;
    if (!loggedIn) {
        QColor faded = appTheme().body;
        faded.setAlphaF(0.6);
        avatar->setIcon(lineIcon(LineIcon::personCircleOutline, faded, avatarSize));
        shows = QStringLiteral("loggedOutIcon");
    } else if (!AuthService::userId()) {
        avatar->setIcon(lineIcon(LineIcon::personCircle, appTheme().navy, avatarSize));
        shows = QStringLiteral("personIcon");
    } else {
        const QString url = _avatarUrl();
        // May start the fetch. The first drawing then shows the person icon, and the redraw after
        // the load shows the image.
        _ensureAvatarImage(url);
        // The image shows only when it was loaded for the current URL and is not null. While a
        // newer version loads, the older image is not shown; the person icon stands in for it.
        if (url == _avatarImageUrl && !_avatarImage.isNull()) {
            avatar->setIcon(QIcon(AvatarImage::circled(_avatarImage, avatarSize)));
            shows = QStringLiteral("image");
        } else {
            avatar->setIcon(lineIcon(LineIcon::personCircle, appTheme().navy, avatarSize));
            shows = QStringLiteral("personIcon");
        }
    }
    // Exposes which of the three pictures was chosen as a dynamic property: "loggedOutIcon",
    // "personIcon" or "image".
    avatar->setProperty("shows", shows);
    // While an upload runs, the avatar is disabled and has no click connection, so a second change
    // cannot start.
    const bool tappable = loggedIn && !_avatarUploading;
    avatar->setEnabled(tappable);
    if (tappable) {
        avatar->setCursor(Qt::PointingHandCursor);
        connect(avatar, &QToolButton::clicked, this, [this] { runUnawaited(_changeAvatar()); });
    }

    // During an upload, the centred ring replaces the camera dot. Logged out, neither is drawn.
    if (_avatarUploading) {
        auto *ring = new ProgressRing(appTheme().navy, 20, box);
        ring->setObjectName(QStringLiteral("avatarUploading"));
        ring->move((avatarSize - 20) / 2, (avatarSize - 20) / 2);
    } else if (loggedIn) {
        auto *camera = new QLabel(box);
        camera->setObjectName(QStringLiteral("avatarCamera"));
        camera->setFixedSize(18, 18);
        camera->setAlignment(Qt::AlignCenter);
        camera->setPixmap(lineIconPixmap(LineIcon::camera, Qt::white, 11));
        camera->setStyleSheet(
                QStringLiteral("background: %1; border-radius: 9px;").arg(appTheme().navy.name()));
        // The dot lets mouse events pass through, so clicks on the corner still reach the avatar
        // button underneath.
        camera->setAttribute(Qt::WA_TransparentForMouseEvents);
        camera->move(avatarSize - 18, avatarSize - 18);
    }
    return box;
}

QWidget *TamselAccountScreen::_buildAccountCard()
{
    const bool loggedIn = _isLoggedIn();
    QFrame *frame = card(QStringLiteral("accountCard"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(12);
    row->addWidget(_buildAvatar(), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    // Logged out, the name line reads "not logged in". Logged in, it shows the user's name, or
    // "logged in" when the name is absent or empty.
    QString first = QStringLiteral("ログインしていません");
    if (loggedIn) {
        const QString name = AuthService::userName().value_or(QString());
        first = name.isEmpty() ? QStringLiteral("ログイン中") : name;
    }
    QLabel *name = label(QStringLiteral("accountName"), first, frame);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPointSize(nameFont.pointSize() + 2);
    name->setFont(nameFont);
    nameLine->addWidget(name, 1);
    if (loggedIn) {
        auto *edit = new QToolButton(frame);
        edit->setObjectName(QStringLiteral("editNameButton"));
        edit->setAutoRaise(true);
        edit->setCursor(Qt::PointingHandCursor);
        edit->setIcon(lineIcon(LineIcon::pencil, appTheme().navy, 16));
        edit->setIconSize(QSize(16, 16));
        edit->setToolTip(QStringLiteral("名前を編集"));
        edit->setAccessibleName(QStringLiteral("名前を編集"));
        connect(edit, &QToolButton::clicked, this, [this] { runUnawaited(_editName()); });
        nameLine->addWidget(edit);
    }
    texts->addLayout(nameLine);

    const auto userId = AuthService::userId();
    // Logged in, this gives a line such as "ログイン済み（ID: 42）", with a dash when there is no user id.
    // Logged out, it just reads "ログイン".
    const QString second = loggedIn ? QStringLiteral("ログイン済み（ID: ")
                    + (userId ? QString::number(*userId) : QStringLiteral("—"))
                    + QStringLiteral("）")
                                    : QStringLiteral("ログイン");
    QLabel *status = label(QStringLiteral("accountStatus"), second, frame);
    status->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
    texts->addWidget(status);

    const QString email = AuthService::userEmail().value_or(QString());
    // The mail line appears only when logged in and only when the held email is non-empty.
    if (loggedIn && !email.isEmpty()) {
        auto *mailLine = new QHBoxLayout;
        mailLine->setSpacing(6);
        mailLine->addWidget(iconLabel(LineIcon::mail, appTheme().body, 14, frame));
        QLabel *mail = label(QStringLiteral("accountEmail"), email, frame);
        mail->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
        mailLine->addWidget(mail, 1);
        texts->addLayout(mailLine);
    }
    if (loggedIn) {
        // A null result, meaning no usable extension, adds nothing to the text column.
        if (QWidget *pbx = _buildPbxExtensionLine())
            texts->addWidget(pbx);
    }
    row->addLayout(texts, 1);

    // Exactly one of the two buttons is added: a red text button to log out, or a rounded push
    // button that opens the user login.
    if (loggedIn) {
        QToolButton *logout = textButton(QStringLiteral("logoutButton"),
                                         QStringLiteral("ログアウト"), appTheme().red, frame);
        connect(logout, &QToolButton::clicked, this, [this] { runUnawaited(_logout()); });
        row->addWidget(logout, 0, Qt::AlignVCenter);
    } else {
        auto *login = new QPushButton(QStringLiteral("ログイン"), frame);
        login->setObjectName(QStringLiteral("loginButton"));
        login->setCursor(Qt::PointingHandCursor);
        login->setStyleSheet(
                QStringLiteral("QPushButton { border-radius: 12px; padding: 8px 16px; }"));
        connect(login, &QPushButton::clicked, this, [this] { runUnawaited(_openUserLogin()); });
        row->addWidget(login, 0, Qt::AlignVCenter);
    }
    return frame;
}

// Gives nothing until an extension has been loaded with a non-empty auth username. The badge is
// resolved from the extension's label and from the registration status as it stands at this
// redraw. A later status change shows only after the next redraw.
QWidget *TamselAccountScreen::_buildPbxExtensionLine()
{
    if (!_pbxExtension || _pbxExtension->authUsername().isEmpty())
        return nullptr;
    const PbxExtensionBadge badge =
            resolvePbxExtensionBadge(_pbxExtension->label(), currentRegistrationPicture());
    auto *line = new QWidget;
    line->setObjectName(QStringLiteral("pbxExtensionLine"));
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(LineIcon::dialpad, appTheme().body, 14, line));
    QLabel *user =
            label(QStringLiteral("pbxExtensionUsername"), _pbxExtension->authUsername(), line);
    user->setWordWrap(false);
    layout->addWidget(user);
    // The red cancel icon covers every badge other than registered, which gets a navy check, and
    // onDemand, which gets a grey clock.
    LineIcon icon = LineIcon::cancelCircle;
    QColor colour = appTheme().red;
    if (badge == PbxExtensionBadge::registered) {
        icon = LineIcon::checkCircle;
        colour = appTheme().navy;
    } else if (badge == PbxExtensionBadge::onDemand) {
        icon = LineIcon::clock;
        colour = appTheme().body;
    }
    QLabel *status = iconLabel(icon, colour, 13, line);
    status->setObjectName(QStringLiteral("pbxBadge"));
    // The badge's name is kept as a property, and its tooltip explains the badge in words.
    status->setProperty("badge", pbxExtensionBadgeName(badge));
    status->setToolTip(pbxExtensionBadgeTooltip(badge));
    layout->addWidget(status);
    layout->addStretch(1);
    return line;
}

// In the none and pending states, the card shows a spinner. In the failed state, it shows a
// message with a retry button. In the done state, it shows the organisation and, when present, the
// user group.
QWidget *TamselAccountScreen::_buildMembershipCard()
{
    QFrame *frame = card(QStringLiteral("membershipCard"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 12, 16, 12);
    switch (_membershipState) {
    case MembershipState::none:
    case MembershipState::pending: {
        auto *ring = new ProgressRing(appTheme().navy, 20, frame);
        ring->setObjectName(QStringLiteral("membershipProgress"));
        layout->addWidget(ring, 0, Qt::AlignCenter);
        break;
    }
    case MembershipState::failed: {
        auto *row = new QHBoxLayout;
        row->addWidget(iconLabel(LineIcon::errorCircle, appTheme().red, 18, frame));
        row->addWidget(label(QStringLiteral("membershipError"),
                             QStringLiteral("組織情報を取得できませんでした"), frame),
                       1);
        QToolButton *retry = textButton(QStringLiteral("membershipRetry"), QStringLiteral("再試行"),
                                        appTheme().navy, frame);
        // Retry starts the membership load again directly, without an await.
        connect(retry, &QToolButton::clicked, this, [this] { _refreshMembership(); });
        row->addWidget(retry);
        layout->addLayout(row);
        break;
    }
    case MembershipState::done: {
        // Each row has an icon, a caption 128 pixels wide and a named value label that takes the
        // remaining width. The fixed caption width lines up the values of both rows.
        auto infoRow = [frame](const QString &name, LineIcon icon, const QString &title,
                               const QString &value) {
            auto *row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(iconLabel(icon, appTheme().body, 18, frame));
            QLabel *caption = label(QString(), title, frame);
            caption->setFixedWidth(128);
            caption->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
            row->addWidget(caption);
            row->addWidget(label(name, value, frame), 1);
            return row;
        };
        // The done state is taken to mean that _membership holds a value; it is dereferenced here
        // without a check.
        const TamselMembership &membership = *_membership;
        // Shows "未所属" outside any organisation, and the organisation's name inside one. Inside one
        // with an absent or empty name, it shows a dash.
        QString organisation = QStringLiteral("未所属");
        if (membership.belongsToOrganization()) {
            const QString orgName = membership.organizationName().value_or(QString());
            organisation = orgName.isEmpty() ? QStringLiteral("—") : orgName;
        }
        layout->addLayout(infoRow(QStringLiteral("organizationValue"), LineIcon::building,
                                  QStringLiteral("組織"), organisation));
        const QString group = membership.userGroupName().value_or(QString());
        // The divider and the group row are added only for a non-empty group name.
        if (!group.isEmpty()) {
            layout->addWidget(divider(frame));
            layout->addLayout(infoRow(QStringLiteral("userGroupValue"), LineIcon::group,
                                      QStringLiteral("ユーザーグループ"), group));
        }
        break;
    }
    }
    return frame;
}

// The guide row is always present. The contact row and the contact history row, with dividers
// between them, appear only while logged in.
QWidget *TamselAccountScreen::_buildLinksCard()
{
    QFrame *frame = card(QStringLiteral("linksCard"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 4, 12, 4);
    layout->setSpacing(0);
    // Returns the row's inner layout, so a caller can append a chevron or a badge. Each row's
    // layout then holds the icon at index 0, the title at 1 and the stretch at 2.
    auto addRow = [this, frame, layout](const QString &name, LineIcon icon, const QString &title,
                                        std::function<void()> onClick) {
        auto *row = new ClickableRow(name, std::move(onClick), frame);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(12);
        line->addWidget(iconLabel(icon, appTheme().navy, 20, row));
        line->addWidget(label(QString(), title, row));
        line->addStretch(1);
        layout->addWidget(row);
        return line;
    };
    QHBoxLayout *guide = addRow(QStringLiteral("guideRow"), LineIcon::book,
                                QStringLiteral("使い方"), [this] { _openGuide(); });
    guide->addWidget(iconLabel(LineIcon::chevronRight, appTheme().body, 18, frame));
    if (_isLoggedIn()) {
        layout->addWidget(divider(frame));
        QHBoxLayout *feedback = addRow(QStringLiteral("feedbackRow"), LineIcon::feedback,
                                       QStringLiteral("お問い合わせ"), [this] { _openFeedback(); });
        feedback->addWidget(iconLabel(LineIcon::chevronRight, appTheme().body, 18, frame));
        layout->addWidget(divider(frame));
        QHBoxLayout *history = addRow(QStringLiteral("feedbackHistoryRow"), LineIcon::conversation,
                                      QStringLiteral("お問い合わせ履歴"),
                                      [this] { runUnawaited(_openFeedbackHistory()); });
        // The unread badge appears only for a positive count, and its text is that count.
        if (_feedbackUnread > 0) {
            QLabel *badge = label(QStringLiteral("feedback-unread-badge"),
                                  QString::number(_feedbackUnread), frame);
            badge->setWordWrap(false);
            badge->setAlignment(Qt::AlignCenter);
            badge->setMinimumWidth(20);
            badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 10px;"
                                                " padding: 1px 7px; font-weight: bold;")
                                         .arg(appTheme().red.name()));
            // Right after the title, before the stretch.
            history->insertWidget(2, badge);
        }
        // The chevron is added after the stretch, so it sits at the right edge, past the badge.
        history->addWidget(iconLabel(LineIcon::chevronRight, appTheme().body, 18, frame));
    }
    return frame;
}

QWidget *TamselAccountScreen::_buildDesktopCard()
{
    QFrame *frame = card(QStringLiteral("desktopCard"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(0);
    auto addSwitch = [frame, layout](const QString &name, LineIcon icon, const QString &title,
                                     const QString &subtitle, bool value) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 10, 0, 10);
        row->setSpacing(12);
        row->addWidget(iconLabel(icon, appTheme().navy, 20, frame), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(QString(), title, frame));
        QLabel *sub = label(QString(), subtitle, frame);
        sub->setStyleSheet(
                QStringLiteral("color: %1; font-size: 9pt;").arg(appTheme().body.name()));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        // The switch takes the row's title as its accessible name, since the title sits in a
        // separate label.
        auto *toggle = new QCheckBox(frame);
        toggle->setObjectName(name);
        toggle->setChecked(value);
        toggle->setAccessibleName(title);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setStyleSheet(
                QStringLiteral(
                        "QCheckBox::indicator:checked { background: %1; border-radius: 3px; }")
                        .arg(appTheme().navy.name()));
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        layout->addLayout(row);
        return toggle;
    };
    QCheckBox *onTop =
            addSwitch(QStringLiteral("alwaysOnTopSwitch"), LineIcon::bringToFront,
                      QStringLiteral("常に最前面に表示"),
                      QStringLiteral("ウィンドウを他のアプリより前面に固定します（Windows / Mac）"),
                      _alwaysOnTop);
    // Connected after addSwitch has set the initial check state, so building the card does not
    // call the handler. Only later changes of the check state do.
    connect(onTop, &QCheckBox::toggled, this, &TamselAccountScreen::_toggleAlwaysOnTop);
    layout->addWidget(divider(frame));
    QCheckBox *twoPane = addSwitch(
            QStringLiteral("twoPaneSwitch"), LineIcon::sidePanel,
            QStringLiteral("電話を常に表示（2ペイン）"),
            QStringLiteral("ONにするとウィンドウを横型に広げ、連絡帳／チャットの横に電話（ダ"
                           "イヤルパッド）を常に表示します（Windows / Mac）"),
            _twoPane);
    connect(twoPane, &QCheckBox::toggled, this, &TamselAccountScreen::_toggleTwoPane);
    return frame;
}

// For the upToDate level, it gives a green check with "最新". For updateAvailable, it gives a row
// that is clickable when an update URL exists. Any other level gives no badge.
QWidget *TamselAccountScreen::_buildVersionBadge()
{
    const AppVersionStatus status = AppVersionService::notifier().value();
    if (status.level() == AppUpdateLevel::upToDate) {
        auto *badge = new QWidget;
        badge->setObjectName(QStringLiteral("versionBadge"));
        badge->setProperty("level", QStringLiteral("upToDate"));
        auto *row = new QHBoxLayout(badge);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        row->addWidget(iconLabel(LineIcon::checkCircle, green, 14, badge));
        QLabel *text = label(QStringLiteral("versionBadgeText"), QStringLiteral("最新"), badge);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(green.name()));
        row->addWidget(text);
        return badge;
    }
    if (status.level() != AppUpdateLevel::updateAvailable)
        return nullptr;
    const std::optional<QString> url = status.updateUrl();
    // With a URL, a click opens that URL. Without one, the callback is empty, so a click does
    // nothing, the cursor goes back to an arrow and "tappable" is false.
    auto *badge = new ClickableRow(
            QStringLiteral("versionBadge"),
            url ? std::function<void()>([this, target = *url] { _openVersionUpdate(target); })
                : std::function<void()>(),
            nullptr);
    badge->setProperty("level", QStringLiteral("updateAvailable"));
    badge->setProperty("tappable", url.has_value());
    if (!url)
        badge->setCursor(Qt::ArrowCursor);
    auto *row = new QHBoxLayout(badge);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(iconLabel(LineIcon::update, appTheme().navy, 14, badge));
    QLabel *text =
            label(QStringLiteral("versionBadgeText"), QStringLiteral("更新があります"), badge);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().navy.name()));
    row->addWidget(text);
    row->addWidget(iconLabel(LineIcon::chevronRight, appTheme().navy, 14, badge));
    return badge;
}

// The version line and its badge appear only when the version text is non-empty. The hub host link
// is always shown.
QWidget *TamselAccountScreen::_buildFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("accountFooter"));
    auto *layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(6);
    if (!_versionText.isEmpty()) {
        QLabel *version =
                label(QStringLiteral("versionLine"),
                      AppVariant::displayName() + QStringLiteral("  ") + _versionText, footer);
        version->setAlignment(Qt::AlignCenter);
        version->setStyleSheet(QStringLiteral("color: %1;").arg(appTheme().body.name()));
        layout->addWidget(version);
        if (QWidget *badge = _buildVersionBadge())
            layout->addWidget(badge, 0, Qt::AlignCenter);
    }
    auto *hub = new QPushButton(Brand::hubHost(), footer);
    hub->setObjectName(QStringLiteral("hubLink"));
    hub->setFlat(true);
    hub->setCursor(Qt::PointingHandCursor);
    hub->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; color: %1; font-size: 12pt;"
                           " font-weight: normal; text-decoration: underline; padding: 2px; }")
                    .arg(appTheme().navy.name()));
    connect(hub, &QPushButton::clicked, this, [this] { _openHubTop(); });
    layout->addWidget(hub, 0, Qt::AlignCenter);
    return footer;
}

// With no deletion scheduled, this shows a red delete button. With a date scheduled, it shows a
// card with that date and a button to cancel the reservation.
QWidget *TamselAccountScreen::_buildDeletionSection()
{
    const auto scheduledAt = AuthService::scheduledDeletionAt();
    if (!scheduledAt) {
        auto *section = new QWidget;
        section->setObjectName(QStringLiteral("deletionSection"));
        auto *layout = new QHBoxLayout(section);
        layout->setContentsMargins(0, 0, 0, 0);
        QToolButton *remove =
                textButton(QStringLiteral("deleteAccountButton"),
                           QStringLiteral("退会（アカウント削除）"), appTheme().red, section);
        // While busy, the button is disabled, shows no icon and gets no click connection, so
        // repeated presses cannot start a second request. A spinner shows instead.
        if (_deletionBusy) {
            remove->setEnabled(false);
            auto *ring = new ProgressRing(appTheme().red, 16, section);
            ring->setObjectName(QStringLiteral("deletionProgress"));
            layout->addWidget(ring);
        } else {
            remove->setIcon(lineIcon(LineIcon::bin, appTheme().red, 18));
            connect(remove, &QToolButton::clicked, this,
                    [this] { runUnawaited(_scheduleDeletion()); });
        }
        layout->addWidget(remove);
        layout->addStretch(1);
        return section;
    }
    QFrame *frame = card(QStringLiteral("deletionCard"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 12, 8);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(iconLabel(LineIcon::clock, appTheme().red, 20, frame), 0, Qt::AlignTop);
    // The scheduled date, formatted by _formatScheduledDate, is followed by a notice that the
    // account stays usable until then.
    QLabel *text = label(
            QStringLiteral("deletionText"),
            _formatScheduledDate(*scheduledAt)
                    + QStringLiteral(" に退会予定です。\nそれまで通常どおりご利用いただけます。"),
            frame);
    QFont font = text->font();
    font.setPointSize(14);
    text->setFont(font);
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QToolButton *cancel = textButton(QStringLiteral("cancelDeletionButton"),
                                     QStringLiteral("退会予約を取り消す"), appTheme().navy, frame);
    // While the cancellation runs, the same rule holds: the cancel button is disabled, has no
    // connection, and a spinner stands beside it.
    if (_cancellationBusy) {
        cancel->setEnabled(false);
        auto *ring = new ProgressRing(appTheme().navy, 16, frame);
        ring->setObjectName(QStringLiteral("cancellationProgress"));
        actions->addWidget(ring);
    } else {
        cancel->setIcon(lineIcon(LineIcon::undo, appTheme().navy, 18));
        connect(cancel, &QToolButton::clicked, this, [this] { runUnawaited(_cancelDeletion()); });
    }
    actions->addWidget(cancel);
    layout->addLayout(actions);
    return frame;
}
