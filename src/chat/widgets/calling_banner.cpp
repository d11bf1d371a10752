/*
 * Draws the call strip as one button. The constructor stores the join action and a row layout;
 * setParticipants stores the list, rebuilds every child of the row from scratch and hides the
 * strip when the list is empty. paintEvent paints only the background and focus ring beneath those
 * children, and sizeHint gives the row's width at a fixed height.
 */
#include "chat/widgets/calling_banner.h"

#include "chat/widgets/user_avatar.h"
#include "theme/palette.h"
#include "widgets/icon_label.h"
#include "widgets/line_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

constexpr qreal avatarRadius = 14;
// The height sizeHint reports, whatever height the row's own contents ask for.
constexpr int stripHeight = 44;

QColor avatarBackground()
{
    // Palette green at 18 % opacity, the disc colour behind each face.
    QColor tint = Palette::green;
    tint.setAlphaF(0.18);
    return tint;
}

QLabel *greenText(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("background: transparent; color: %1; font-weight: 600;")
                                 .arg(Palette::green.name()));
    return label;
}

// The green capsule at the right end: a small call icon and "タップで参加".
QWidget *joinPill(QWidget *parent)
{
    auto *pill = new QWidget(parent);
    // The style rule is scoped by this name, so the green background and rounded corners stay on
    // the pill and not on its label.
    pill->setObjectName(QStringLiteral("_joinCta"));
    pill->setAttribute(Qt::WA_StyledBackground);
    pill->setStyleSheet(QStringLiteral("#_joinCta { background: %1; border-radius: 14px; }")
                                .arg(Palette::green.name()));
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(4);
    row->addWidget(iconLabel(LineIcon::phoneFilled, Qt::white, 14, pill));
    auto *text = new QLabel(QStringLiteral("タップで参加"), pill);
    text->setStyleSheet(
            QStringLiteral("background: transparent; color: white; font-weight: bold;"));
    row->addWidget(text);
    return pill;
}

} // namespace

CallingBanner::CallingBanner(const QList<ConferenceParticipant> &participants,
                             std::function<void()> onJoin, QWidget *parent)
    : QAbstractButton(parent), _onJoin(std::move(onJoin)), _row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("CallingBanner"));
    setAccessibleName(QStringLiteral("通話に参加"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _row->setContentsMargins(12, 6, 10, 6);
    _row->setSpacing(0);
    // clicked fires for a mouse release over the strip or the space key while it has focus; an
    // empty action does nothing.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_onJoin)
            _onJoin();
    });
    setParticipants(participants);
}

void CallingBanner::setParticipants(const QList<ConferenceParticipant> &participants)
{
    _participants = participants;
    _rebuild();
    // An empty list hides the strip; _rebuild has already left the row empty.
    setVisible(!_participants.isEmpty());
}

void CallingBanner::_rebuild()
{
    // Each rebuild deletes every old child widget together with its layout item; spacing and
    // stretch items have no widget, and deleting null does nothing.
    while (QLayoutItem *item = _row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_participants.isEmpty())
        return;
    _row->addWidget(iconLabel(LineIcon::phoneFilled, Palette::green, 18, this));
    _row->addSpacing(6);
    _row->addWidget(
            greenText(QStringLiteral("通話中"), QStringLiteral("CallingBannerTitle"), this));
    _row->addSpacing(10);
    // With 8 participants, 5 faces show and then "+3"; with exactly 5, five faces show and no
    // count.
    const qsizetype shown = std::min<qsizetype>(_participants.size(), maxAvatars);
    for (qsizetype i = 0; i < shown; ++i) {
        const ConferenceParticipant &participant = _participants.at(i);
        // A participant without a name is shown with 通 as the name given to UserAvatar.
        const QString name =
                participant.name().isEmpty() ? QStringLiteral("通") : participant.name();
        _row->addWidget(new UserAvatar(name, participant.avatarUrl(), avatarRadius,
                                       avatarBackground(), Palette::green, this));
        _row->addSpacing(4);
    }
    if (_participants.size() > maxAvatars) {
        _row->addSpacing(2);
        _row->addWidget(greenText(QStringLiteral("+%1").arg(_participants.size() - maxAvatars),
                                  QStringLiteral("CallingBannerMore"), this));
    }
    _row->addStretch(1);
    _row->addWidget(joinPill(this));
    // The strip is one tap target: its parts never take the click.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize CallingBanner::sizeHint() const
{
    // No size while nobody is in the call, matching the hidden strip.
    if (_participants.isEmpty())
        return QSize(0, 0);
    return QSize(_row->sizeHint().width(), stripHeight);
}

void CallingBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A pressed strip shows its tint made 6 % darker.
    painter.fillRect(rect(), isDown() ? Palette::greenTint.darker(106) : Palette::greenTint);
    if (hasFocus()) {
        painter.setPen(QPen(Palette::green, 1, Qt::DotLine));
        // Inset by one pixel so the dotted ring's right and bottom edges fall inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
