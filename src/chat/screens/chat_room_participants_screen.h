#pragma once

#include "chat/models/chat_room.h"
#include "chat/models/organization_member.h"
#include "chat/models/room_device.h"
#include "chat/models/user.h"
#include "utils/completion.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <functional>
#include <optional>

class IconBusyButton;
class QLineEdit;
class QVBoxLayout;

// The people and phone devices of one chat room: the members with their roles (make or unmake
// an admin, remove), the room's desk phones with their ring switches and, for the room owner,
// the phones that can be attached, the organisation's users who are not in the room yet, and an
// invitation by e-mail address or phone number. The hub decides every right; the page applies
// only the owner rule to the device controls. Pushed as a page; its back button closes it with
// whether members or devices were changed.
class ChatRoomParticipantsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ChatRoomParticipantsScreen(const ChatRoom &room, QWidget *parent = nullptr);
    ~ChatRoomParticipantsScreen() override;

    // Whether members or devices were changed while the page was shown: what it closes with.
    bool changed() const { return _changed; }

private:
    QCoro::Task<> _loadRoomUsers();
    // After a change of the members whose outcome is not known: the list as the hub holds it.
    QCoro::Task<> _readBackMembers();
    QCoro::Task<> _loadOrgMembers();
    QCoro::Task<> _loadDevices();
    // The owner rule: the member load named an owner, and it is the signed-in user.
    bool _canEdit() const;
    // The organisation's users who are not members, in the organisation list's order.
    QList<OrganizationMember> _invitableOrgMembers() const;

    QCoro::Task<> _toggleAdmin(User user);
    QCoro::Task<> _removeUser(User user);
    QCoro::Task<> _toggleDeviceRing(RoomDevice device, bool ring);
    // Marks the device busy while `request` runs and shows `failurePrefix` with the failure;
    // a success reloads the devices and sets the changed flag. Whether it succeeded while the
    // page is still shown.
    QCoro::Task<bool> _changeDevice(qint64 deviceId, QCoro::Task<> request, QString failurePrefix);
    QCoro::Task<> _addDevice(RoomDevice device);
    QCoro::Task<> _removeDevice(RoomDevice device);
    QCoro::Task<> _addOrgMember(OrganizationMember member);
    QCoro::Task<> _inviteByIdentifier();

    // The cards (chat_room_participants_screen_view.cpp).
    void _rebuild();
    QWidget *_buildMembersSection();
    QWidget *_memberRow(const User &member);
    void _memberMenu(QWidget *anchor, const User &member, bool isAdmin);
    QWidget *_buildDevicesSection();
    QWidget *_deviceRow(const RoomDevice &device);
    QWidget *_candidateRow(const RoomDevice &device);
    QWidget *_ringToggle(std::function<void(bool)> onChanged, bool ring);
    QWidget *_buildOrgMembersSection();
    QWidget *_orgMemberRow(const OrganizationMember &member);
    QWidget *_buildEmailPhoneInviteSection();
    static QWidget *_card(QWidget *content, const QString &name);
    void _showInviting();
    // A banner while the page is shown; nothing otherwise.
    void _message(const QString &text);

    qint64 _roomId;
    QList<User> _members;
    bool _loadingMembers = true;
    std::optional<qint64> _ownerUserId;
    QList<RoomDevice> _roomDevices;
    bool _loadingDevices = true;
    QList<RoomDevice> _candidates;
    QSet<qint64> _busyDevices;
    QList<OrganizationMember> _orgMembers;
    bool _loadingOrgMembers = true;
    QSet<qint64> _addingMembers;
    bool _inviting = false;
    bool _changed = false;
    // Completes when the first member load has finished, with or without success: the device
    // load's owner test waits for it, since that load brings the owner's id.
    Completion _startMembersLoaded;

    QVBoxLayout *_cards;
    QList<QPointer<QWidget>> _dynamicCards;
    QLineEdit *_inviteInput;
    IconBusyButton *_inviteButton;
};
