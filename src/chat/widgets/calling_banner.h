#pragma once

#include "chat/models/conference_participant.h"

#include <QAbstractButton>
#include <QList>

#include <functional>

class QHBoxLayout;

// The strip a conversation shows while a call runs in the room's conference: a call icon,
// "通話中", the faces of the first five people in it and "+N" for the rest, and a join pill at
// the right. The whole strip is one button ("通話に参加") that runs the join action. With nobody
// in the call it takes no space.
class CallingBanner : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int maxAvatars = 5;

    CallingBanner(const QList<ConferenceParticipant> &participants, std::function<void()> onJoin,
                  QWidget *parent = nullptr);

    void setParticipants(const QList<ConferenceParticipant> &participants);
    const QList<ConferenceParticipant> &participants() const { return _participants; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _rebuild();

    QList<ConferenceParticipant> _participants;
    std::function<void()> _onJoin;
    QHBoxLayout *_row;
};
