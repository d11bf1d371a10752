/*
 * A floating strip that places itself by geometry instead of a layout. It filters its parent's
 * resize events to recompute its rectangle, and moves that filter when it is reparented. Its texts
 * come from the RoomCallUiState snapshot and are rebuilt on every change signal. Because
 * setVisible refuses to show it without a snapshot, the snapshot alone decides whether it appears.
 */
#include "sip/screens/room_call_banner.h"

#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Together these set the strip's geometry: at most 440 wide, 12 px from each side of the host when
// narrower, and 8 px below the host's top.
constexpr int maxWidth = 440;
constexpr int sideMargin = 12;
constexpr int topMargin = 8;

QString twoDigits(int value)
{
    // Pads to at least two digits; larger values print in full, so 7 becomes "07" and 125 stays
    // "125".
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

RoomCallBanner::RoomCallBanner(std::function<void()> onTap, QWidget *parent)
    : ClickableRow(parent),
      _onTap(std::move(onTap)),
      _title(new ElidedLabel),
      _status(new ElidedLabel),
      _end(new QPushButton(QStringLiteral("終了")))
{
    setObjectName(QStringLiteral("RoomCallBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 10, 8);
    row->setSpacing(12);

    auto *icon = new QLabel;
    icon->setPixmap(lineIconPixmap(LineIcon::group, Qt::white, 24));
    row->addWidget(icon);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    _title->setObjectName(QStringLiteral("roomCallTitle"));
    _title->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    _status->setObjectName(QStringLiteral("roomCallStatus"));
    _status->setStyleSheet(QStringLiteral("color: white; font-size: 10pt;"));
    lines->addWidget(_title);
    lines->addWidget(_status);
    row->addLayout(lines, 1);

    _end->setObjectName(QStringLiteral("roomCallEnd"));
    _end->setCursor(Qt::PointingHandCursor);
    _end->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1;"
                                       " font-size: 10pt; font-weight: bold; border-radius: 14px;"
                                       " padding: 5px 14px; }")
                                .arg(QColor(0xE8, 0x39, 0x29).name()));
    row->addWidget(_end);

    connect(this, &ClickableRow::clicked, this, [this] {
        if (_onTap)
            _onTap();
    });
    connect(_end, &QPushButton::clicked, this, [] { RoomCallUiState::hangUp(); });
    connect(&RoomCallUiState::notifier(), &ChangeSignal::changed, this, &RoomCallBanner::_rebuild);
    // Inside the constructor the event() override does not yet see the parent's arrival, so the
    // parent given here is watched directly.
    if (parent)
        parent->installEventFilter(this);
    _rebuild();
}

QString RoomCallBanner::titleText(const RoomCallSnapshot &snapshot)
{
    // An empty room name falls back to the generic label, so the title never ends in a bare
    // separator.
    const QString room =
            snapshot.roomName.isEmpty() ? QStringLiteral("ルーム通話") : snapshot.roomName;
    return QStringLiteral("ルーム通話中 ・ ") + room;
}

QString RoomCallBanner::statusText(const RoomCallSnapshot &snapshot)
{
    if (!snapshot.connected)
        return QStringLiteral("発信中…");
    // For example, 3725 seconds gives 62 minutes and 5 seconds, which shows as "62:05".
    return twoDigits(snapshot.seconds / 60) + QLatin1Char(':') + twoDigits(snapshot.seconds % 60);
}

void RoomCallBanner::setVisible(bool visible)
{
    ClickableRow::setVisible(visible && RoomCallUiState::notifier().value().has_value());
}

bool RoomCallBanner::event(QEvent *event)
{
    // It follows the size of whatever holds it.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    // A new parent is watched and the strip is placed at once, because the new parent may never
    // resize again.
    if (event->type() == QEvent::ParentChange && parentWidget()) {
        parentWidget()->installEventFilter(this);
        _place();
    }
    return ClickableRow::event(event);
}

bool RoomCallBanner::eventFilter(QObject *watched, QEvent *event)
{
    // Only the parent's resizes move the strip; every event still goes on to the base class.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        _place();
    return ClickableRow::eventFilter(watched, event);
}

void RoomCallBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    // The first shape is a faint shadow, inset 1 px at the sides and lowered by 2 px. The green
    // body drawn over it is 2 px shorter, so the shadow shows only along the bottom edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), 14, 14);
    painter.setBrush(Palette::green);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 14, 14);
}

void RoomCallBanner::_rebuild()
{
    const std::optional<RoomCallSnapshot> &snapshot = RoomCallUiState::notifier().value();
    if (!snapshot) {
        // Without a room call the texts are left as they were; they are rewritten on the next
        // snapshot before the strip is shown.
        hide();
        return;
    }
    _title->setFullText(titleText(*snapshot));
    _status->setFullText(statusText(*snapshot));
    // Placing before show uses the height implied by the new texts, so the first frame already has
    // the right geometry.
    _place();
    show();
}

void RoomCallBanner::_place()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    // With a 1000 px host: min(440, 976) = 440 wide at x = 280. With a 300 px host: 276 wide at x
    // = 12. A host narrower than 24 px gives a width of 0.
    const int width = std::min(maxWidth, std::max(0, host->width() - 2 * sideMargin));
    const int height = sizeHint().height();
    setGeometry((host->width() - width) / 2, topMargin, width, height);
}
