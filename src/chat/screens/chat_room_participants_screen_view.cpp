// The cards of the participants page: how its state is shown.

#include "chat/screens/chat_room_participants_screen.h"

#include "chat/widgets/avatar_palette.h"
#include "chat/widgets/icon_busy_button.h"
#include "chat/widgets/room_admin_icon.h"
#include "chat/widgets/user_avatar.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/shown_text.h"
#include "utils/unawaited.h"
#include "utils/utf8_text.h"
#include "widgets/icon_label.h"
#include "widgets/progress_ring.h"
#include "widgets/wrapped_label.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace {

// Radius in pixels of the organisation rows' avatar; it sets the widget to 36 by 36 and the
// initial's pixel size to qRound(0.66 * 18) = 12.
constexpr int avatarRadius = 18;

// The first character of a name (one whole code point) on a coloured disc; "?" for no name:
// the organisation rows' initial (the hub gives those members no picture).
class InitialAvatar : public QWidget
{
public:
    // avatarInitial falls back to "?" when the name gives no character; the two colours are only
    // stored here and used at paint time.
    InitialAvatar(const QString &name, const QColor &disc, const QColor &initial, QWidget *parent)
        : QWidget(parent),
          _initial(avatarInitial(name, QStringLiteral("?"))),
          _disc(disc),
          _initialColor(initial)
    {
        setObjectName(QStringLiteral("InitialAvatar"));
        // Exposes the chosen character as a dynamic property, so it can be read off the widget
        // without painting it.
        setProperty("initial", _initial);
        // Square on purpose: the disc fills rect(), so any other size would be drawn as an oval.
        setFixedSize(2 * avatarRadius, 2 * avatarRadius);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_disc);
        painter.drawEllipse(rect());
        // The painter's current font is copied so that only the weight and the pixel size change.
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(qRound(0.66 * avatarRadius));
        painter.setFont(font);
        painter.setPen(_initialColor);
        painter.drawText(rect(), Qt::AlignCenter, _initial);
    }

private:
    QString _initial;
    QColor _disc;
    QColor _initialColor;
};

// A switch that shows a state and asks for the other one when clicked; it moves only when the
// page rebuilds it with the new state.
class RingSwitch : public QAbstractButton
{
public:
    // _on is fixed at construction and the button is not checkable, so a click never changes what
    // is drawn; the new state only appears when a rebuild creates a new switch.
    RingSwitch(bool on, QWidget *parent) : QAbstractButton(parent), _on(on)
    {
        setObjectName(QStringLiteral("ParticipantRingSwitch"));
        // Mirrors the state as a property next to the object name, since the drawn state cannot be
        // read from the widget otherwise.
        setProperty("on", on);
        setAccessibleName(QString::fromUtf8("鳴動"));
        setFixedSize(40, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A disabled switch (shown to anyone but the owner) still shows its state, at 45% opacity.
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_on ? appTheme().navy : QColor(0xC4, 0xC4, 0xC4));
        // The track is inset 1 px at the sides and 3 px at the top and bottom, so it is 38 by 18;
        // a corner radius of 9 makes both ends full half-circles.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 3, -1, -3), 9, 9);
        painter.setBrush(Qt::white);
        // With the fixed 40 by 24 size the knob is 24 - 8 = 16 px: on gives x = 40 - 16 - 4 = 20,
        // off gives x = 4, and y = 4 keeps it inside the track's 3 to 21 band.
        const qreal knob = height() - 8;
        const qreal x = _on ? width() - knob - 4 : 4;
        painter.drawEllipse(QRectF(x, 4, knob, knob));
    }

private:
    bool _on;
};

QLabel *label(const QString &content, const QString &name, const QString &style)
{
    // Whatever a row is handed, from the hub or not, it lays out a few lines' worth of it.
    auto *l = new WrappedLabel(ShownText::paragraph(content));
    l->setObjectName(name);
    // Plain text, so a name containing markup is shown as typed rather than rendered as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(style);
    return l;
}

// The colour is read from appTheme() on each call, so every rebuild uses the theme as it is then.
QLabel *sectionTitle(const QString &content)
{
    return label(content, QStringLiteral("ParticipantsSectionTitle"),
                 QStringLiteral("color: %1; font-size: 15px; font-weight: bold;")
                         .arg(appTheme().navy.name()));
}

QLabel *note(const QString &content)
{
    return label(content, QStringLiteral("ParticipantsSectionNote"),
                 QStringLiteral("color: grey; font-size: 12px;"));
}

QLabel *plain(const QString &content, const QString &name)
{
    return label(content, name,
                 QStringLiteral("color: %1; font-size: 14px;").arg(appTheme().bodyLarge.name()));
}

QLabel *small(const QString &content, const QString &name)
{
    return label(content, name,
                 QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().body.name()));
}

// The loading placeholder each section shows: a 24 px ring, centred, with 8 px above and below.
QWidget *centredRing()
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("ParticipantsLoading"));
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(new ProgressRing(appTheme().navy, 24), 0, Qt::AlignCenter);
    return holder;
}

// One-pixel rule between the room's phones and the phones that can be added.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E6E6E6;"));
    return line;
}

// A name with a smaller line below it (left out when empty).
QVBoxLayout *nameBlock(const QString &name, const QString &nameObject, const QString &second,
                       const QString &secondObject)
{
    // Returned as a layout, not a widget; the rows add it with stretch 1, so it takes the spare
    // width and pushes the buttons to the right edge.
    auto *block = new QVBoxLayout;
    block->setSpacing(2);
    // A name, and a role, an address or a number: a line's worth of each.
    block->addWidget(plain(ShownText::line(name), nameObject));
    // No second line at all for an empty role, address or number, so the name stands alone instead
    // of sitting over a blank line.
    if (!second.isEmpty())
        block->addWidget(small(ShownText::line(second), secondObject));
    return block;
}

QHBoxLayout *rowLayout(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    return layout;
}

// When busy, the button is disabled and shows an 18 px ring instead of its icon; the ring at (9,
// 9) is centred because (36 - 18) / 2 = 9.
QToolButton *iconButton(const QString &name, const QString &tooltip, RoomAdminIcon icon,
                        const QColor &color, bool busy)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(22, 22));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    // A disabled button emits no clicked, so a request already running for this row cannot be
    // started a second time from it.
    button->setEnabled(!busy);
    if (busy) {
        auto *ring = new ProgressRing(color, 18, button);
        ring->move(9, 9);
    } else {
        button->setIcon(roomAdminIcon(icon, color, 22));
    }
    return button;
}

} // namespace

// The style sheet uses an #name selector so the white background and rounded corners apply to this
// frame only; a bare selector would also reach every child widget.
QWidget *ChatRoomParticipantsScreen::_card(QWidget *content, const QString &name)
{
    auto *frame = new QFrame;
    frame->setObjectName(name);
    frame->setStyleSheet(
            QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(name));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content);
    return frame;
}

// Replaces the members, devices and organisation cards at the top of _cards; any widget of _cards
// not listed in _dynamicCards stays in place and ends up after them, since insertion starts at
// index 0.
void ChatRoomParticipantsScreen::_rebuild()
{
    for (const QPointer<QWidget> &card : std::as_const(_dynamicCards)) {
        // A null QPointer means the card is already gone; there is nothing to remove.
        if (!card)
            continue;
        // Taken out of the layout now, not when deleted, so the new cards' indices 0, 1, 2 are not
        // shifted by the old ones.
        _cards->removeWidget(card);
        card->hide();
        // Later: a button of the card may be the one whose click is being handled.
        card->deleteLater();
    }
    _dynamicCards.clear();
    QList<QWidget *> cards;
    cards.append(_buildMembersSection());
    // A devices card only while loading or when there is something to list: after a load with no
    // room phones and no candidates the card is left out.
    if (_loadingDevices || !_roomDevices.isEmpty() || !_candidates.isEmpty())
        cards.append(_buildDevicesSection());
    // Decided on the whole organisation list, not on the invitable part: when every organisation
    // user is already a member the card still appears, with its "none" line.
    if (_loadingOrgMembers || !_orgMembers.isEmpty())
        cards.append(_buildOrgMembersSection());
    // Index i keeps the order members, devices, organisation at the top of the page.
    for (int i = 0; i < cards.size(); ++i) {
        _cards->insertWidget(i, cards.at(i));
        // At once, not when the layout gets round to it: the page never shows a gap.
        cards.at(i)->show();
        _dynamicCards.append(cards.at(i));
    }
}

QWidget *ChatRoomParticipantsScreen::_buildMembersSection()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(sectionTitle(utf8Text("参加中のユーザー")));
    // Three states: a ring until the first member load ends, a single line for an empty list, else
    // one row per member.
    if (_loadingMembers) {
        layout->addWidget(centredRing());
    } else if (_members.isEmpty()) {
        layout->addWidget(
                plain(utf8Text("ユーザーはいません"), QStringLiteral("ParticipantsNoMembers")));
    } else {
        for (const User &member : std::as_const(_members))
            layout->addWidget(_memberRow(member));
    }
    return _card(content, QStringLiteral("ParticipantsMembersCard"));
}

QWidget *ChatRoomParticipantsScreen::_memberRow(const User &member)
{
    // The owner is recognised by role string only; the owner's row gets the navy disc with a white
    // initial and no menu button, so the page offers no admin or remove action on the owner.
    const bool owner = member.role() == QLatin1String("owner");
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ParticipantMemberRow"));
    row->setProperty("userId", member.id());
    QHBoxLayout *layout = rowLayout(row);
    layout->addWidget(new UserAvatar(member.name(), member.avatarUrl(), avatarRadius,
                                     owner ? Palette::navy : AvatarPalette::memberDisc(),
                                     owner ? QColor(Qt::white) : AvatarPalette::memberInitial(),
                                     row));
    layout->addLayout(nameBlock(member.name(), QStringLiteral("ParticipantMemberName"),
                                member.role(), QStringLiteral("ParticipantMemberRole")),
                      1);
    if (!owner) {
        QToolButton *menu =
                iconButton(QStringLiteral("ParticipantMemberMenuButton"), utf8Text("メニュー"),
                           RoomAdminIcon::moreVertical, appTheme().body, false);
        // isAdmin is fixed when the row is built, so the menu's wording follows the role as of the
        // last rebuild.
        const bool isAdmin = member.role() == QLatin1String("admin");
        connect(menu, &QToolButton::clicked, this,
                [this, menu, member, isAdmin] { _memberMenu(menu, member, isAdmin); });
        layout->addWidget(menu);
    }
    return row;
}

void ChatRoomParticipantsScreen::_memberMenu(QWidget *anchor, const User &member, bool isAdmin)
{
    // A new menu per click, parented to the page and deleted when closed, so repeated clicks do
    // not pile menus up.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ParticipantMemberMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *admin =
            menu->addAction(isAdmin ? utf8Text("管理者権限を解除") : utf8Text("管理者にする"));
    // Each action is tagged with data ("admin", "remove") that does not depend on its displayed
    // label.
    admin->setData(QStringLiteral("admin"));
    connect(admin, &QAction::triggered, this,
            [this, member] { runUnawaited(_toggleAdmin(member)); });

    // The remove entry is a widget action with a flat button so it can be drawn in the theme's
    // red; clicking that button does not trigger the action by itself.
    auto *remove = new QWidgetAction(menu);
    remove->setData(QStringLiteral("remove"));
    auto *removeButton = new QPushButton(utf8Text("ユーザーを削除"));
    removeButton->setObjectName(QStringLiteral("ParticipantRemoveMemberEntry"));
    removeButton->setFlat(true);
    removeButton->setCursor(Qt::PointingHandCursor);
    removeButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1;"
                                               " text-align: left; padding: 6px 20px;"
                                               " font-size: 14px; font-weight: normal; }"
                                               "QPushButton:hover { background: #F2F2F2; }")
                                        .arg(appTheme().red.name()));
    remove->setDefaultWidget(removeButton);
    menu->addAction(remove);
    connect(removeButton, &QPushButton::clicked, menu, [remove, menu] {
        // Closed first: WA_DeleteOnClose deletes the menu later, not at once, so the action the
        // menu owns is still alive when triggered on the next line, and the removal then runs
        // through the same triggered handler.
        menu->close();
        remove->trigger();
    });
    connect(remove, &QAction::triggered, this,
            [this, member] { runUnawaited(_removeUser(member)); });
    // Opens just below the anchor's bottom-left corner, mapped to screen coordinates.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

QWidget *ChatRoomParticipantsScreen::_buildDevicesSection()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(sectionTitle(utf8Text("電話機")));
    layout->addWidget(note(utf8Text("着信するとここに追加した電話機も鳴ります。")));
    // While the devices load, only the ring is shown; the device rows and candidates are skipped
    // until the lists are in.
    if (_loadingDevices) {
        layout->addWidget(centredRing());
        return _card(content, QStringLiteral("ParticipantsDevicesCard"));
    }
    if (_roomDevices.isEmpty()) {
        layout->addWidget(plain(utf8Text("追加された電話機はありません"),
                                QStringLiteral("ParticipantsNoDevices")));
    } else {
        for (const RoomDevice &device : std::as_const(_roomDevices))
            layout->addWidget(_deviceRow(device));
    }
    // Attachable phones are listed only for the owner; anyone else sees the room's phones with a
    // disabled switch and no remove button.
    if (_canEdit() && !_candidates.isEmpty()) {
        layout->addWidget(divider());
        auto *title = sectionTitle(utf8Text("追加できる電話機"));
        title->setObjectName(QStringLiteral("ParticipantsCandidatesTitle"));
        layout->addWidget(title);
        for (const RoomDevice &candidate : std::as_const(_candidates))
            layout->addWidget(_candidateRow(candidate));
    }
    return _card(content, QStringLiteral("ParticipantsDevicesCard"));
}

QWidget *ChatRoomParticipantsScreen::_deviceRow(const RoomDevice &device)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ParticipantDeviceRow"));
    row->setProperty("deviceId", device.id());
    QHBoxLayout *layout = rowLayout(row);
    layout->addWidget(
            iconLabel(roomAdminIconPixmap(RoomAdminIcon::phone, appTheme().navy, 22), 22));
    layout->addLayout(nameBlock(device.displayName(), QStringLiteral("ParticipantDeviceName"),
                                device.deviceLine(), QStringLiteral("ParticipantDeviceLine")),
                      1);
    // The device is copied into the callback; the switch asks for the opposite of device.ring()
    // and shows the new state only after the reload that follows a success.
    layout->addWidget(_ringToggle(
            [this, device](bool ring) { runUnawaited(_toggleDeviceRing(device, ring)); },
            device.ring()));
    if (_canEdit()) {
        // Shows a ring in place of the icon while the device id is in _busyDevices, the set
        // _changeDevice keeps during a request.
        QToolButton *remove = iconButton(QStringLiteral("ParticipantDeviceRemoveButton"),
                                         utf8Text("外す"), RoomAdminIcon::removeCircle,
                                         appTheme().red, _busyDevices.contains(device.id()));
        connect(remove, &QToolButton::clicked, this,
                [this, device] { runUnawaited(_removeDevice(device)); });
        layout->addWidget(remove);
    }
    return row;
}

QWidget *ChatRoomParticipantsScreen::_candidateRow(const RoomDevice &device)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ParticipantCandidateRow"));
    row->setProperty("deviceId", device.id());
    QHBoxLayout *layout = rowLayout(row);
    layout->addWidget(
            iconLabel(roomAdminIconPixmap(RoomAdminIcon::phone, appTheme().body, 22), 22));
    layout->addLayout(nameBlock(device.displayName(), QStringLiteral("ParticipantCandidateName"),
                                device.deviceLine(), QStringLiteral("ParticipantCandidateLine")),
                      1);
    // While an add for this phone is running, a ring replaces the add button, so the phone cannot
    // be added twice.
    if (_busyDevices.contains(device.id())) {
        layout->addWidget(new ProgressRing(appTheme().navy, 18));
        return row;
    }
    auto *add = new QToolButton;
    add->setObjectName(QStringLiteral("ParticipantCandidateAddButton"));
    add->setText(utf8Text("追加"));
    add->setAutoRaise(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; font-size: 14px;"
                                      " font-weight: bold; padding: 6px 10px; }")
                               .arg(appTheme().navy.name()));
    connect(add, &QToolButton::clicked, this, [this, device] { runUnawaited(_addDevice(device)); });
    layout->addWidget(add);
    return row;
}

// onChanged is always called with the opposite of the state shown: a switch built with ring true
// asks for false when clicked.
QWidget *ChatRoomParticipantsScreen::_ringToggle(std::function<void(bool)> onChanged, bool ring)
{
    auto *toggle = new QWidget;
    auto *layout = new QHBoxLayout(toggle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(small(utf8Text("鳴動"), QStringLiteral("ParticipantRingLabel")));
    auto *switchButton = new RingSwitch(ring, toggle);
    // Disabled for anyone but the owner; a disabled switch emits no clicked, so onChanged is never
    // reached.
    switchButton->setEnabled(_canEdit());
    connect(switchButton, &QAbstractButton::clicked, this, [onChanged, ring] { onChanged(!ring); });
    layout->addWidget(switchButton);
    return toggle;
}

QWidget *ChatRoomParticipantsScreen::_buildOrgMembersSection()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(sectionTitle(utf8Text("同じ組織のユーザーを追加")));
    layout->addWidget(note(utf8Text("同じ組織のユーザーをルームへ追加します")));
    // Computed before the loading test; while loading, the result is not used.
    const QList<OrganizationMember> invitable = _invitableOrgMembers();
    if (_loadingOrgMembers) {
        layout->addWidget(centredRing());
    } else if (invitable.isEmpty()) {
        layout->addWidget(plain(utf8Text("追加できるユーザーはいません"),
                                QStringLiteral("ParticipantsNoInvitable")));
    } else {
        for (const OrganizationMember &member : invitable)
            layout->addWidget(_orgMemberRow(member));
    }
    return _card(content, QStringLiteral("ParticipantsOrgCard"));
}

QWidget *ChatRoomParticipantsScreen::_orgMemberRow(const OrganizationMember &member)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ParticipantOrgMemberRow"));
    row->setProperty("userId", member.id());
    QHBoxLayout *layout = rowLayout(row);
    layout->addWidget(new InitialAvatar(member.name(), AvatarPalette::memberDisc(),
                                        AvatarPalette::memberInitial(), row));
    // The e-mail address whenever there is one, even an empty one; else the phone number.
    const QString second =
            member.email() ? *member.email() : member.phoneNumber().value_or(QString());
    layout->addLayout(nameBlock(member.name(), QStringLiteral("ParticipantOrgMemberName"), second,
                                QStringLiteral("ParticipantOrgMemberDetail")),
                      1);
    // _addingMembers holds the ids whose add is in flight; such a row's button is disabled and
    // shows a ring.
    const bool adding = _addingMembers.contains(member.id());
    QToolButton *add = iconButton(QStringLiteral("ParticipantOrgMemberAddButton"), utf8Text("追加"),
                                  RoomAdminIcon::personAdd, appTheme().navy, adding);
    connect(add, &QToolButton::clicked, this,
            [this, member] { runUnawaited(_addOrgMember(member)); });
    layout->addWidget(add);
    return row;
}

QWidget *ChatRoomParticipantsScreen::_buildEmailPhoneInviteSection()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(sectionTitle(utf8Text("メールアドレス／電話番号で招待")));
    layout->addWidget(note(utf8Text("メールアドレスまたは電話番号を入力して招待を送信します")));
    // The line edit and button are kept as members; _showInviting dereferences _inviteButton, so
    // it needs this section to have been built first.
    _inviteInput = new QLineEdit;
    _inviteInput->setObjectName(QStringLiteral("ParticipantsInviteInput"));
    _inviteInput->setPlaceholderText(QStringLiteral("taro@example.com / 09012345678"));
    _inviteInput->setAccessibleName(utf8Text("メールアドレス／電話番号"));
    // Only a hint to the input method; it does not filter or check what is typed.
    _inviteInput->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _inviteInput->setMinimumHeight(44);
    _inviteInput->setStyleSheet(QStringLiteral("QLineEdit { background: #F0F0F0; border: none;"
                                               " border-radius: 14px; padding: 8px 14px; }"));
    layout->addWidget(_inviteInput);
    _inviteButton = new IconBusyButton(roomAdminIconPixmap(RoomAdminIcon::send, Qt::white, 18),
                                       utf8Text("招待を送信"));
    _inviteButton->setObjectName(QStringLiteral("ParticipantsInviteButton"));
    connect(_inviteButton, &QPushButton::clicked, this,
            [this] { runUnawaited(_inviteByIdentifier()); });
    layout->addWidget(_inviteButton);
    return _card(content, QStringLiteral("ParticipantsInviteCard"));
}

// Copies _inviting onto the button; needed after every change of _inviting, since the button does
// not follow the flag by itself.
void ChatRoomParticipantsScreen::_showInviting()
{
    _inviteButton->setBusy(_inviting);
}
