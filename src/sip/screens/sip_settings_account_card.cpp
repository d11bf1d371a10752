/*
 * Builds the card widget for one stored SIP account and turns mouse and key input on it into the
 * card's signals. A child face widget holds everything visible: the mark, the label row with badge
 * and chip, two secondary lines and the edit pencil. The card itself only paints what lies beneath
 * the face. A left drag moves the face by _offset through _placeFace, which uncovers the red
 * delete background that paintEvent draws. Release turns the gesture into deleteRequested, tapped
 * or nothing, and always springs the face back. Look sets only the appearance, and Actions decides
 * which gestures, keys and the pencil emit signals.
 */
#include "sip/screens/sip_settings_account_card.h"

#include "theme/app_theme.h"
#include "theme/palette.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/progress_ring.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Side of the square box that holds the mark; the progress ring is drawn 4 px smaller so that it
// fits in the same box as the radio.
constexpr int markSize = 22;
// Only leftward movement is measured against it, so a drag to the right never stops a release from
// counting as a click.
constexpr int dragThreshold = 8; // a move shorter than this is still a click

// Icon, text and colour of the small origin tag shown after the account label.
struct Chip
{
    LineIcon icon;
    QString text;
    QColor colour;
};

// The first matching rule wins. A pending push shows only for a local account that has no sync id
// yet. Org comes before opt-out, so an org account shows the org chip even when opted out. Opt-out
// comes before hub, so a hub account with syncOptOut set shows the opt-out chip. Any other local
// account gets no chip.
std::optional<Chip> originChip(const SipAccount &account, bool pushNotKnown)
{
    if (pushNotKnown && account.origin() == AccountOrigin::local && !account.syncId())
        return Chip{LineIcon::cloudSync, QStringLiteral("登録確認中"), Palette::body};
    if (account.origin() == AccountOrigin::org)
        return Chip{LineIcon::building, QStringLiteral("組織配信"), Palette::orgBlue};
    if (account.syncOptOut())
        return Chip{LineIcon::cloudOff, QStringLiteral("対象外"), Palette::optOutOrange};
    if (account.origin() == AccountOrigin::hub)
        return Chip{LineIcon::cloudDone, QStringLiteral("同期中"), Palette::green};
    return std::nullopt;
}

// The chip's background is its colour at one tenth opacity, written as #AARRGGBB. The icon and the
// bold 11 px text use the full colour.
QWidget *chipWidget(const Chip &chip)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("accountOriginChip"));
    // Without this attribute a plain QWidget does not paint the background given in its style
    // sheet.
    box->setAttribute(Qt::WA_StyledBackground);
    QColor tint = chip.colour;
    tint.setAlphaF(0.1);
    box->setStyleSheet(QStringLiteral("#accountOriginChip { background: %1; border-radius: 8px; }")
                               .arg(tint.name(QColor::HexArgb)));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(6, 1, 7, 1);
    layout->setSpacing(3);
    auto *icon = new QLabel;
    icon->setPixmap(lineIconPixmap(chip.icon, chip.colour, 12));
    icon->setFixedSize(12, 12);
    layout->addWidget(icon);
    auto *text = new QLabel(chip.text);
    text->setObjectName(QStringLiteral("accountOriginChipText"));
    text->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: bold;")
                                .arg(chip.colour.name()));
    layout->addWidget(text);
    return box;
}

// A pill in the theme navy, added only next to the label of the active account.
QWidget *activeBadge()
{
    auto *badge = new QLabel(QStringLiteral("アクティブ"));
    badge->setObjectName(QStringLiteral("accountActiveBadge"));
    badge->setStyleSheet(QStringLiteral("background: %1; color: white; font-size: 11px;"
                                        " font-weight: bold; border-radius: 8px;"
                                        " padding: 1px 7px;")
                                 .arg(appTheme().navy.name()));
    return badge;
}

// Elided rather than wrapped, so a long URI or server name is cut short instead of widening the
// card.
ElidedLabel *secondaryLine(const QString &name, const QString &text)
{
    auto *line = new ElidedLabel(text);
    line->setObjectName(name);
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(appTheme().body.name()));
    return line;
}

} // namespace

SipSettingsAccountCard::SipSettingsAccountCard(const SipAccount &account, Look look,
                                               Actions actions, QWidget *parent)
    : QWidget(parent), _account(account), _actions(actions), _face(nullptr)
{
    setObjectName(QStringLiteral("accountCard"));
    setProperty("accountId", account.id());
    // The card takes keyboard focus only when a tap or a swipe can act, because keyPressEvent
    // emits nothing otherwise.
    setFocusPolicy(_actions.tap || _actions.swipe ? Qt::StrongFocus : Qt::NoFocus);
    if (_actions.tap)
        setCursor(Qt::PointingHandCursor);
    // _buildFace reads _account and _actions, so it has to run after the initialiser list. The
    // face is created unparented and has no layout here, so its geometry comes only from
    // _placeFace.
    _face = _buildFace(look);
    _face->setParent(this);
    // The opacity effect is set on the face alone, so the red delete background that the card
    // paints behind it is not faded.
    if (!look.usable) {
        auto *fade = new QGraphicsOpacityEffect(_face);
        fade->setOpacity(0.5);
        _face->setGraphicsEffect(fade);
    }
}

QWidget *SipSettingsAccountCard::_buildFace(Look look)
{
    auto *face = new QWidget;
    face->setObjectName(QStringLiteral("accountCardFace"));
    face->setAttribute(Qt::WA_StyledBackground);
    // An active card gets a 2 px navy border; any other card gets a 1 px neutral one.
    const QString border = look.active ? QStringLiteral("2px solid %1").arg(appTheme().navy.name())
                                       : QStringLiteral("1px solid #E4DCCB");
    face->setStyleSheet(
            QStringLiteral(
                    "#accountCardFace { background: white; border: %1; border-radius: 12px; }")
                    .arg(border));
    auto *row = new QHBoxLayout(face);
    row->setContentsMargins(12, 10, 4, 10);
    row->setSpacing(12);

    QWidget *mark = nullptr;
    // While switching, the ring replaces the radio even on the active card.
    if (look.switching) {
        mark = new ProgressRing(appTheme().navy, markSize - 4);
        mark->setObjectName(QStringLiteral("accountSwitchingRing"));
    } else {
        auto *radio = new QLabel;
        radio->setObjectName(look.active ? QStringLiteral("accountRadioOn")
                                         : QStringLiteral("accountRadioOff"));
        radio->setPixmap(
                lineIconPixmap(look.active ? LineIcon::radioChecked : LineIcon::radioUnchecked,
                               look.active ? appTheme().navy : QColor(0x9E, 0x9E, 0x9E), markSize));
        mark = radio;
    }
    auto *markBox = new QWidget;
    // A fixed box keeps the radio and the ring in the same space, so the text does not shift when
    // the card changes state.
    markBox->setFixedSize(markSize, markSize);
    auto *markLayout = new QHBoxLayout(markBox);
    markLayout->setContentsMargins(0, 0, 0, 0);
    markLayout->addWidget(mark, 0, Qt::AlignCenter);
    row->addWidget(markBox, 0, Qt::AlignVCenter);

    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *top = new QHBoxLayout;
    top->setSpacing(6);
    // An empty label is shown as a placeholder text instead of a blank line.
    auto *label = new ElidedLabel(_account.label().isEmpty() ? QStringLiteral("(名前なし)")
                                                             : _account.label());
    label->setObjectName(QStringLiteral("accountLabel"));
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px; color: %1;")
                                 .arg(appTheme().bodyLarge.name()));
    // Stretch 1 lets the label take the spare width and elide before the badge and chip are
    // squeezed.
    top->addWidget(label, 1);
    if (look.active)
        top->addWidget(activeBadge());
    if (const auto chip = originChip(_account, look.pushNotKnown))
        top->addWidget(chipWidget(*chip));
    lines->addLayout(top);
    lines->addWidget(secondaryLine(QStringLiteral("accountUri"), _account.sipUri()));
    lines->addWidget(
            secondaryLine(QStringLiteral("accountServer"),
                          _account.server() + QStringLiteral("  ·  ") + _account.transport()));
    row->addLayout(lines, 1);

    auto *pencil = lineIconButton(QStringLiteral("accountEdit"), LineIcon::pencil, appTheme().navy,
                                  20, nullptr);
    pencil->setToolTip(QStringLiteral("編集"));
    // The pencil is both disabled and checked again in the slot, so a click that still arrives
    // without the edit action emits nothing.
    pencil->setEnabled(_actions.edit);
    connect(pencil, &QToolButton::clicked, this, [this] {
        if (_actions.edit)
            Q_EMIT editRequested();
    });
    row->addWidget(pencil, 0, Qt::AlignVCenter);
    return face;
}

QSize SipSettingsAccountCard::sizeHint() const
{
    // The face is a child with no layout, so the card takes its size hint from the face directly.
    return _face->sizeHint();
}

QSize SipSettingsAccountCard::minimumSizeHint() const
{
    // A minimum width of 0 lets the card shrink as far as the column does, with the labels
    // eliding; the height keeps the face's minimum.
    return QSize(0, _face->minimumSizeHint().height());
}

void SipSettingsAccountCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeFace();
}

void SipSettingsAccountCard::_placeFace()
{
    // The face keeps the card's size and only moves left. For example, with width 300 and offset
    // 120 it spans x = -120 to 180, which uncovers the card's rightmost 120 px.
    _face->setGeometry(-_offset, 0, width(), height());
}

void SipSettingsAccountCard::paintEvent(QPaintEvent *)
{
    // At rest the face covers the whole card, so there is nothing to paint.
    if (_offset <= 0)
        return;
    // What the drag uncovers: red, with a bin at the trailing end.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::deleteRed);
    painter.drawRoundedRect(rect(), 12, 12);
    const QPixmap bin = lineIconPixmap(LineIcon::bin, Qt::white, 24);
    // The 24 px bin sits 20 px from the right edge and is centred vertically; a 72 px tall card
    // puts it at y = 24.
    painter.drawPixmap(width() - 24 - 20, (height() - 24) / 2, bin);
}

void SipSettingsAccountCard::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A _pressX of -1 means no left press is in progress; accepting the press sends the following
    // moves and the release to this widget.
    _pressX = int(event->position().x());
    _dragged = false;
    event->accept();
}

void SipSettingsAccountCard::mouseMoveEvent(QMouseEvent *event)
{
    // Moves that happen with no recorded press, or without the left button held, go to the base
    // class.
    if (_pressX < 0 || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // A positive value means the pointer has moved left. _dragged is set even without a swipe
    // action, so a long drag is never taken as a click.
    const int towardsLeading = _pressX - int(event->position().x());
    if (towardsLeading > dragThreshold)
        _dragged = true;
    if (!_actions.swipe)
        return;
    // A rightward drag gives a negative value, which clamps to 0; the offset never exceeds the
    // width.
    _offset = qBound(0, towardsLeading, width());
    _placeFace();
    update();
}

void SipSettingsAccountCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || _pressX < 0)
        return QWidget::mouseReleaseEvent(event);
    // The drag must pass a third of the width: on a 300 px card the offset has to exceed 100. A
    // swipe wins over a click.
    const bool swiped = _actions.swipe && _offset > width() / 3;
    // The click also requires the release to land inside the card.
    const bool clicked = !_dragged && rect().contains(event->position().toPoint());
    _pressX = -1;
    // The card never goes by itself: it springs back, and goes once the list no longer holds it.
    _offset = 0;
    _placeFace();
    update();
    if (swiped)
        Q_EMIT deleteRequested();
    else if (clicked && _actions.tap)
        Q_EMIT tapped();
}

void SipSettingsAccountCard::keyPressEvent(QKeyEvent *event)
{
    // Delete mirrors the swipe, and Return, Enter or Space mirror the tap, each only when that
    // action is given. Any other key goes to the base class.
    if (event->key() == Qt::Key_Delete && _actions.swipe) {
        Q_EMIT deleteRequested();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
         || event->key() == Qt::Key_Space)
        && _actions.tap) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}
