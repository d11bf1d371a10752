#pragma once

#include "chat/models/user.h"
#include "widgets/clickable_row.h"

#include <QList>

class QHBoxLayout;
class QLabel;

// The conversation's strip of members under its banners: a group icon, the faces of the first
// five members and "+N" for the others, then the number of members ("3人") and an add-person
// icon, over a thin rule. The whole strip is one clickable row.
class ParticipantBar : public ClickableRow
{
    Q_OBJECT

public:
    static constexpr int maxFaces = 5;

    explicit ParticipantBar(QWidget *parent = nullptr);

    void setUsers(const QList<User> &users);
    const QList<User> &users() const { return _users; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<User> _users;
    QHBoxLayout *_faces;
    QLabel *_others;
    QLabel *_count;
};
