/*
 * A fixed-height clickable strip showing a group icon, avatars of the first maxFaces users, a "+N"
 * count for the rest, the total member count and an add-person icon. setUsers replaces the faces
 * each call and shows or hides the two grey labels, and paintEvent draws a one-pixel rule along
 * the bottom edge.
 */
#include "chat/screens/participant_bar.h"

#include "chat/widgets/avatar_palette.h"
#include "chat/widgets/user_avatar.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/shown_text.h"
#include "widgets/icon_label.h"
#include "widgets/line_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr qreal faceRadius = 12;

QLabel *greyLabel(const QString &name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // The grey colour comes from the palette when the label is made.
    label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px;").arg(Palette::greyText.name()));
    return label;
}

} // namespace

ParticipantBar::ParticipantBar(QWidget *parent)
    : ClickableRow(parent),
      _faces(new QHBoxLayout),
      _others(greyLabel("participantOthers", this)),
      _count(greyLabel("participantCount", this))
{
    setObjectName(QStringLiteral("participantBar"));
    setAccessibleName(QStringLiteral("メンバー"));
    setFixedHeight(44);
    auto *row = new QHBoxLayout(this);
    // The 1 px bottom margin keeps the children off the rule drawn in paintEvent.
    row->setContentsMargins(14, 0, 14, 1);
    row->setSpacing(8);
    row->addWidget(iconLabel(LineIcon::group, Palette::greyText, 20, this));
    _faces->setContentsMargins(0, 0, 0, 0);
    _faces->setSpacing(4);
    row->addLayout(_faces);
    row->addWidget(_others);
    row->addStretch(1);
    row->addWidget(_count);
    row->addWidget(iconLabel(LineIcon::personAdd, Palette::greyText, 20, this));
    // Starts empty, which hides the "+N" and count labels until users arrive.
    setUsers({});
}

void ParticipantBar::setUsers(const QList<User> &users)
{
    _users = users;
    // Deletes the old faces along with their layout items, so repeated calls do not pile up
    // widgets.
    while (QLayoutItem *item = _faces->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const User &user : users.mid(0, maxFaces)) {
        auto *face =
                new UserAvatar(user.name(), user.avatarUrl(), faceRadius,
                               AvatarPalette::memberDisc(), AvatarPalette::memberInitial(), this);
        face->setToolTip(ShownText::line(user.name()));
        _faces->addWidget(face);
    }
    // Example: 8 users give "+3"; 5 or fewer give zero or less and hide the label.
    const qsizetype others = users.size() - maxFaces;
    _others->setText(others > 0 ? QStringLiteral("+") + QString::number(others) : QString());
    _others->setVisible(others > 0);
    _count->setText(users.isEmpty() ? QString()
                                    : QString::number(users.size()) + QStringLiteral("人"));
    _count->setVisible(!users.isEmpty());
}

void ParticipantBar::paintEvent(QPaintEvent *event)
{
    ClickableRow::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(Palette::rule, 1));
    // The half-pixel offset centres the 1 px pen on the bottom pixel row, so the line is crisp and
    // not blurred across two rows.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}
