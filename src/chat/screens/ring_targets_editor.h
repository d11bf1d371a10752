#pragma once

#include "chat/models/room_external_forward.h"
#include "chat/models/room_ring_member.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QVBoxLayout;

// The body of the ring targets dialog: the room's members in their ring order, each with its
// ring switch and, when ringing one after another, its seconds; then the outside numbers, which
// can be added and removed. Works on its own copies of the lists.
class RingTargetsEditor : public QWidget
{
    Q_OBJECT

public:
    RingTargetsEditor(QList<RoomRingMember> members, const QList<RoomExternalForward> &forwards,
                      bool sequential, QWidget *parent = nullptr);

    // The members in their order, each with its position from 0 as its ring order.
    QList<RoomRingMember> ringMembers() const;
    // The numbers trimmed, rows without one dropped; blank notes and seconds that are no whole
    // number are sent as none. Nothing else is checked: the hub decides.
    QList<RoomExternalForward> externalForwards() const;

    QSize sizeHint() const override;

private:
    struct ForwardRow
    {
        QPointer<QWidget> row;
        QPointer<QLineEdit> number;
        QPointer<QLineEdit> note;
        QPointer<QLineEdit> seconds;
    };

    QWidget *_memberRow(int index);
    void _addForwardRow(const QString &number, const QString &note, const QString &seconds);
    void _removeForwardRow(QWidget *row);

    QList<RoomRingMember> _members;
    QList<ForwardRow> _forwards;
    bool _sequential;
    QVBoxLayout *_forwardList;
};
