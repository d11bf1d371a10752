// The room settings page's view: the column of cards in their fixed order, and the header,
// notification, notify window and delete cards.

#include "chat/screens/chat_room_settings_screen.h"

#include "chat/screens/room_settings_parts.h"
#include "theme/app_theme.h"
#include "utils/avatar_image.h"
#include "utils/shown_text.h"
#include "utils/unawaited.h"
#include "widgets/app_bar.h"
#include "widgets/progress_ring.h"
#include "widgets/segmented_buttons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace RoomSettingsParts;

namespace {

// Upper bound on the card column's width; the column gets stretch 1 in the surrounding row, so it
// widens with the window only up to this many pixels.
constexpr int maxColumnWidth = 640;
// Used for the icon button's fixed size, its full icon size, the circled image and, halved to 28,
// the border radius, which is what makes the button a circle.
constexpr int iconDiameter = 56;

// The first string of each segment is the key that SegmentedButtons::pressed hands to
// _setNotificationLevel and that setSelected takes back; the second is the label shown.
QList<Segment> levelSegments()
{
    QList<Segment> segments;
    segments.append(Segment{QStringLiteral("all"), QStringLiteral("全て")});
    segments.append(Segment{QStringLiteral("mentions"), QStringLiteral("メンション")});
    segments.append(Segment{QStringLiteral("none"), QStringLiteral("なし")});
    return segments;
}

} // namespace

// Builds the scrollable content: a row holding the width-capped column, whose layout _list the
// cards go into. The stretch is added first and stays last, because every insert position counts
// only cards already present, so the cards stay packed at the top.
QWidget *ChatRoomSettingsScreen::_buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("roomSettingsContent"));
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxColumnWidth);
    centre->addWidget(column, 1);
    _list = new QVBoxLayout(column);
    _list->setContentsMargins(0, 0, 0, 0);
    _list->setSpacing(16);
    _list->addStretch(1);
    // Relies on Card values running from 0 to cardCount - 1 in display order. Every slot is still
    // empty here, so _updateInPlace refuses and each card is built. Each insert lands after the
    // cards built so far, or the card is left out when its builder returns nullptr.
    for (int card = 0; card < cardCount; ++card)
        _refreshCard(Card(card));
    return content;
}

// Refreshes the cards whose build or update reads _isOwner() here or holds owner-only parts. The
// header, notification and number cards are left as they are.
void ChatRoomSettingsScreen::_refreshOwnerCards()
{
    for (const Card card :
         {Card::notifyWindow, Card::incomingMode, Card::ringTargets, Card::aiAgent, Card::noAnswer,
          Card::schedule, Card::webhooks, Card::deletion})
        _refreshCard(card);
}

// Refreshes the cards that follow the telephony record. The notify window card is among them
// because a phone number removes it.
void ChatRoomSettingsScreen::_refreshTelephonyCards()
{
    for (const Card card : {Card::notifyWindow, Card::incomingMode, Card::ringTargets,
                            Card::aiAgent, Card::noAnswer, Card::schedule})
        _refreshCard(card);
}

// The phone and fax cards go together; both are built only when _showPhoneSection() holds.
void ChatRoomSettingsScreen::_refreshNumberCards()
{
    _refreshCard(Card::phoneNumber);
    _refreshCard(Card::faxNumber);
}

// Updates the existing widget when _updateInPlace allows it; otherwise builds a fresh card and
// swaps it in at the same place. A nullptr from _buildCard leaves the slot empty, so the card
// disappears. Tab order is redone either way, because widgets built later would otherwise join the
// focus chain at its end.
void ChatRoomSettingsScreen::_refreshCard(Card card)
{
    if (_updateInPlace(card)) {
        _orderTabs();
        return;
    }
    // A reference, so assigning to it below replaces the card held in _cards.
    QPointer<QWidget> &placed = _cards[size_t(card)];
    // Built before the old card goes, so the builders overwrite their member pointers while the
    // old widgets still exist until deleteLater runs.
    QWidget *built = _buildCard(card);
    QWidget *column = _list->parentWidget();
    // The card in its place: after the cards before it that are there.
    int position = 0;
    // Counts only the earlier cards that are present. For example, with slots 0 and 2 filled and
    // slot 1 empty, card 3 goes to position 2. The card's own slot is not counted, so a
    // replacement takes the old one's place.
    for (size_t before = 0; before < size_t(card); ++before)
        position += _cards[before] ? 1 : 0;
    if (QWidget *old = placed.data()) {
        _list->removeWidget(old);
        _discard(old);
    }
    placed = built;
    if (built) {
        built->setParent(column);
        _list->insertWidget(position, built);
        built->show();
    }
    _orderTabs();
}

// Returns true when the placed card was brought up to date, and false when it must be rebuilt. An
// empty slot always gives false, so a missing card gets a chance to be built. The notify window,
// number and line cards refuse when their shape no longer matches the record.
bool ChatRoomSettingsScreen::_updateInPlace(Card card)
{
    if (!_cards[size_t(card)])
        return false;
    switch (card) {
    case Card::header:
        _showRoomHeader();
        return true;
    case Card::notification:
        _showNotificationLevel();
        return true;
    case Card::notifyWindow:
        return _showNotifyWindow();
    case Card::phoneNumber:
        return _showNumberCard(false);
    case Card::faxNumber:
        return _showNumberCard(true);
    case Card::incomingMode:
    case Card::ringTargets:
    case Card::noAnswer:
    case Card::schedule:
        return _updateLines(card);
    // When it should no longer show, false makes _refreshCard rebuild it, and _buildCard then
    // returns nullptr, which removes it.
    case Card::aiAgent:
        // Nothing on it follows the record.
        return _showsTelephonyCards() && _isOwner();
    case Card::webhooks:
        _showWebhooks();
        return true;
    case Card::deletion:
        _showDeleting();
        return true;
    }
    return false;
}

// Hiding makes the widget vanish at once, and unparenting takes it out of its container's
// children. Deferring the delete keeps a widget alive when it is discarded from inside one of its
// own signal handlers.
void ChatRoomSettingsScreen::_discard(QWidget *widget)
{
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Empties the layout of `rows`, which must be a QVBoxLayout since the cast is unchecked. takeAt(0)
// repeats until it returns null. Widgets are discarded, every layout item is deleted, and the
// layout is returned for refilling.
QVBoxLayout *ChatRoomSettingsScreen::_clearRows(QWidget *rows)
{
    auto *layout = static_cast<QVBoxLayout *>(rows->layout());
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *row = item->widget())
            _discard(row);
        delete item;
    }
    return layout;
}

// Widgets added to an already visible parent stay hidden until shown, so rows refilled after
// _clearRows need this. Only direct widget items are shown.
void ChatRoomSettingsScreen::_showRows(QWidget *rows)
{
    QLayout *layout = rows->layout();
    for (int index = 0; index < layout->count(); ++index) {
        if (QWidget *row = layout->itemAt(index)->widget())
            row->show();
    }
}

namespace {

// The widgets that take focus by Tab under `layout`, in the order the layouts place them.
void collectTabStops(const QLayout *layout, QList<QWidget *> &stops)
{
    // Walks the layout tree depth first, so the controls inside a card follow the card and come
    // before the next card. A widget's own layout is entered as well as nested layout items.
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem *item = layout->itemAt(index);
        if (QWidget *widget = item->widget()) {
            if (widget->focusPolicy() & Qt::TabFocus)
                stops.append(widget);
            if (widget->layout())
                collectTabStops(widget->layout(), stops);
        } else if (item->layout()) {
            collectTabStops(item->layout(), stops);
        }
    }
}

} // namespace

// Chains each pair of neighbouring stops, so Tab moves in layout order rather than creation order.
// With fewer than two stops nothing changes.
void ChatRoomSettingsScreen::_orderTabs()
{
    QList<QWidget *> stops;
    collectTabStops(_list, stops);
    for (qsizetype index = 1; index < stops.size(); ++index)
        QWidget::setTabOrder(stops[index - 1], stops[index]);
}

// Adds an empty container with the card column's spacing for the card's changing lines, and
// records it in _lines. _linesForOwner keeps the owner state at build time, which _updateLines
// later compares.
QVBoxLayout *ChatRoomSettingsScreen::_cardLines(Card card, QVBoxLayout *cardColumn)
{
    auto *lines = new QWidget(cardColumn->parentWidget());
    auto *layout = new QVBoxLayout(lines);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(cardColumn->spacing());
    cardColumn->addWidget(lines);
    _lines[size_t(card)] = lines;
    _linesForOwner[size_t(card)] = _isOwner();
    return layout;
}

bool ChatRoomSettingsScreen::_updateLines(Card card)
{
    // The heading follows the owner rule, and a record without a number takes the cards away:
    // those build anew.
    const size_t index = size_t(card);
    if (!_lines[index] || _linesForOwner[index] != _isOwner() || !_showsTelephonyCards())
        return false;
    return _fillLines(card);
}

// Refills the lines of the four line cards. Any other card gives false. _showRingTargets can
// refuse on its own, which also forces a rebuild.
bool ChatRoomSettingsScreen::_fillLines(Card card)
{
    switch (card) {
    case Card::incomingMode:
        _showIncomingMode();
        return true;
    case Card::ringTargets:
        return _showRingTargets();
    case Card::noAnswer:
        _showNoAnswer();
        return true;
    case Card::schedule:
        _showSchedule();
        return true;
    default:
        return false;
    }
}

// No telephony record means no card, so it returns nullptr. `edit` is a member coroutine started
// unawaited on each click, and it is connected only when editableCard returned an edit button.
QWidget *ChatRoomSettingsScreen::_buildEditableCard(Card card, const EditableCardLook &look,
                                                    QCoro::Task<> (ChatRoomSettingsScreen::*edit)())
{
    if (!_telephony)
        return nullptr;
    const bool owner = _isOwner();
    EditableCard built = editableCard(look.name, look.icon, look.title, look.editName, owner);
    if (built.edit)
        connect(built.edit, &QToolButton::clicked, this,
                [this, edit] { runUnawaited((this->*edit)()); });
    // Registers the lines container before _fillLines runs, since the show functions fill what
    // _lines holds; _fillLines' result is ignored on a fresh build.
    _cardLines(card, built.layout);
    _fillLines(card);
    // Non-owners get the owner-only note below the lines.
    if (!owner)
        built.layout->addWidget(ownerOnlyNote(built.frame));
    return built.frame;
}

// Returns the card's widget, or nullptr when the room state says the card is absent.
// telephonyCards is read once for all the telephony cases.
QWidget *ChatRoomSettingsScreen::_buildCard(Card card)
{
    const bool telephonyCards = _showsTelephonyCards();
    switch (card) {
    case Card::header:
        return _buildRoomHeader();
    case Card::notification:
        return _buildNotificationSection();
    case Card::notifyWindow:
        // A room with a number has business hours instead, on its telephony cards.
        if (_telephony && _telephony->hasPhoneNumber())
            return nullptr;
        return _buildNotifyWindowSection();
    case Card::phoneNumber:
        return _showPhoneSection() ? _buildPhoneNumberSection() : nullptr;
    case Card::faxNumber:
        return _showPhoneSection() ? _buildFaxNumberSection() : nullptr;
    case Card::incomingMode:
        return telephonyCards ? _buildIncomingModeSection() : nullptr;
    case Card::ringTargets:
        return telephonyCards ? _buildExternalForwardSection() : nullptr;
    case Card::aiAgent:
        return telephonyCards && _isOwner() ? _buildAiAgentSection() : nullptr;
    case Card::noAnswer:
        return telephonyCards ? _buildVoicemailSection() : nullptr;
    case Card::schedule:
        return telephonyCards ? _buildScheduleSection() : nullptr;
    case Card::webhooks:
        return _buildWebhookSection();
    case Card::deletion:
        return _isOwner() ? _buildDeleteSection() : nullptr;
    }
    return nullptr;
}

// Navy at 10% opacity becomes an #AARRGGBB string that the style sheet accepts. The button is
// stored in _header.icon before _showRoomIcon runs, since that function reads it.
QWidget *ChatRoomSettingsScreen::_buildRoomIcon()
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("roomIcon"));
    button->setFixedSize(iconDiameter, iconDiameter);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("ルームアイコンを変更"));
    button->setAccessibleName(QStringLiteral("ルームアイコンを変更"));
    QColor tint = appTheme().navy;
    tint.setAlphaF(0.1);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                         " border-radius: %2px; padding: 0; }")
                                  .arg(tint.name(QColor::HexArgb))
                                  .arg(iconDiameter / 2));
    connect(button, &QToolButton::clicked, this, [this] { runUnawaited(_changeRoomIcon()); });
    _header.icon = button;
    _showRoomIcon();
    return button;
}

// Picks one of four states. It is camera without an icon URL. With a URL, it stays loading until
// _iconImageUrl equals the stamped URL, then becomes image or, when the loaded image is null,
// picture. For example, a set URL whose image failed to load shows the picture icon.
void ChatRoomSettingsScreen::_showRoomIcon()
{
    QToolButton *button = _header.icon;
    if (!button)
        return;
    QString shows = QStringLiteral("camera");
    if (_iconUrl && !_iconUrl->isEmpty()) {
        const QString url = _stampedIconUrl();
        // Called on every refresh with the stamped URL.
        _ensureIconImage(url);
        shows = QStringLiteral("loading");
        if (url == _iconImageUrl)
            shows = _iconImage.isNull() ? QStringLiteral("picture") : QStringLiteral("image");
    }
    // While loading the circle stays empty.
    button->setIconSize(QSize(iconDiameter, iconDiameter));
    button->setIcon(QIcon());
    // An icon refused for what it holds says why.
    const QString refused = shows == QLatin1String("picture")
            ? OutsidePicture::shownReason(_iconRefusal)
            : QString();
    const QString change = QStringLiteral("ルームアイコンを変更");
    button->setToolTip(refused.isEmpty() ? change : refused + QLatin1Char('\n') + change);
    if (shows == QLatin1String("image")) {
        // Circled at the full diameter so the image fills the round button; the line icons instead
        // shrink the icon to 26 px.
        button->setIcon(QIcon(AvatarImage::circled(_iconImage, iconDiameter)));
    } else if (shows == QLatin1String("picture")) {
        button->setIconSize(QSize(26, 26));
        button->setIcon(lineIcon(LineIcon::image, appTheme().navy, 26));
    } else if (shows == QLatin1String("camera")) {
        button->setIconSize(QSize(26, 26));
        button->setIcon(lineIcon(LineIcon::camera, appTheme().navy, 26));
    }
    // The chosen state is kept as the dynamic property "shows".
    button->setProperty("shows", shows);
}

// Lays out the icon, the name and the edit button in one row. The name gets stretch 1, which keeps
// the edit button at the right end.
QWidget *ChatRoomSettingsScreen::_buildRoomHeader()
{
    QFrame *frame = card(QStringLiteral("roomHeaderCard"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(14);
    QWidget *roomIcon = _buildRoomIcon();
    roomIcon->setParent(frame);
    row->addWidget(roomIcon);
    // Built with the single-line text, then _showRoomHeader replaces it with the breakable form.
    _header.name = boldText(QStringLiteral("roomName"), ShownText::line(_roomName), frame, 18);
    row->addWidget(_header.name, 1);
    QToolButton *edit = iconButton(QStringLiteral("editRoomNameButton"), LineIcon::pencil,
                                   appTheme().navy, QStringLiteral("ルーム名を変更"), frame);
    connect(edit, &QToolButton::clicked, this, [this] { runUnawaited(_editRoomName()); });
    row->addWidget(edit);
    _showRoomHeader();
    return frame;
}

// Also retitles the app bar, so it runs on every update even when the header card is gone.
void ChatRoomSettingsScreen::_showRoomHeader()
{
    const QString name = ShownText::line(_roomName);
    _appBar->setTitle(name + QStringLiteral(" の設定"));
    if (_header.name)
        _header.name->setText(ShownText::breakable(name));
    _showRoomIcon();
}

// A press only starts _setNotificationLevel; the shown selection and description are set from
// _notificationLevel by _showNotificationLevel.
QWidget *ChatRoomSettingsScreen::_buildNotificationSection()
{
    QFrame *frame = lightCard(QStringLiteral("notificationCard"));
    QVBoxLayout *layout = column(frame);
    layout->addLayout(heading(LineIcon::bell, QStringLiteral("notificationTitle"),
                              QStringLiteral("このルームの通知"), frame));
    auto *levels = new SegmentedButtons(levelSegments(), frame);
    levels->setObjectName(QStringLiteral("notificationLevel"));
    connect(levels, &SegmentedButtons::pressed, this,
            [this](const QString &level) { runUnawaited(_setNotificationLevel(level)); });
    layout->addWidget(levels);
    _notification.levels = levels;
    _notification.description = note(QStringLiteral("notificationDescription"),
                                     _levelDescription(_notificationLevel), frame);
    layout->addWidget(_notification.description);
    _showNotificationLevel();
    return frame;
}

void ChatRoomSettingsScreen::_showNotificationLevel()
{
    if (_notification.levels) {
        _notification.levels->setSelected(_notificationLevel);
        // Disabled while a save runs, so no second level change starts before the first ends.
        _notification.levels->setEnabled(!_savingLevel);
    }
    if (_notification.description)
        _notification.description->setText(_levelDescription(_notificationLevel));
}

// The reset drops pointers into the previous card, which lives on until deleteLater runs, so
// _showNotifyWindow only touches this card. Non-owners get one text line; owners get start and end
// buttons plus an actions row with save. The clear button is added later by _showNotifyWindow.
QWidget *ChatRoomSettingsScreen::_buildNotifyWindowSection()
{
    _notifyWindow = {};
    QFrame *frame = lightCard(QStringLiteral("notifyWindowCard"));
    QVBoxLayout *layout = column(frame);
    layout->addLayout(heading(LineIcon::clock, QStringLiteral("notifyWindowTitle"),
                              QStringLiteral("通知を送る時間"), frame));
    layout->addWidget(note(QStringLiteral("notifyWindowNote"),
                           QStringLiteral("設定した時間帯だけ通知します。時間外のメッセージは次の開"
                                          "始時刻にまとめて通知します。"),
                           frame));
    if (!_isOwner()) {
        _notifyWindow.text = boldText(QStringLiteral("notifyWindowText"), QString(), frame);
        layout->addWidget(_notifyWindow.text);
        _showNotifyWindow();
        return frame;
    }

    auto *times = new QHBoxLayout;
    times->setSpacing(8);
    _notifyWindow.start = outlinedButton(QStringLiteral("windowStartButton"), QString(), frame);
    _notifyWindow.end = outlinedButton(QStringLiteral("windowEndButton"), QString(), frame);
    connect(_notifyWindow.start, &QPushButton::clicked, this,
            [this] { runUnawaited(_pickWindowTime(true)); });
    connect(_notifyWindow.end, &QPushButton::clicked, this,
            [this] { runUnawaited(_pickWindowTime(false)); });
    times->addWidget(_notifyWindow.start, 1);
    times->addWidget(text(QString(), QStringLiteral("〜"), frame));
    times->addWidget(_notifyWindow.end, 1);
    layout->addLayout(times);

    _notifyWindow.actions = new QHBoxLayout;
    _notifyWindow.actions->addStretch(1);
    _notifyWindow.save = filledButton(QStringLiteral("saveWindowButton"), QStringLiteral("保存"),
                                      LineIcon::check, frame);
    connect(_notifyWindow.save, &QPushButton::clicked, this,
            [this] { runUnawaited(_saveNotifyWindow()); });
    _notifyWindow.actions->addWidget(_notifyWindow.save);
    layout->addLayout(_notifyWindow.actions);
    _showNotifyWindow();
    return frame;
}

// A false return makes _refreshCard rebuild the card.
bool ChatRoomSettingsScreen::_showNotifyWindow()
{
    // A number takes the card away, and the owner's controls replace the text: both build anew.
    if (_telephony && _telephony->hasPhoneNumber())
        return false;
    // The presence of the start button shows which role the card was built for. For example, a
    // card built for a non-owner has no start button; if the viewer becomes owner, true != false
    // gives false, and the card rebuilds with controls.
    if (_isOwner() != bool(_notifyWindow.start))
        return false;
    const bool set = _windowStart && _windowEnd;
    if (_notifyWindow.text) {
        _notifyWindow.text->setText(set ? _todToString(*_windowStart) + QStringLiteral(" 〜 ")
                                                    + _todToString(*_windowEnd)
                                        : QStringLiteral("未設定（常に即時通知）"));
        return true;
    }
    if (!_notifyWindow.start || !_notifyWindow.end || !_notifyWindow.save || !_notifyWindow.actions)
        return false;
    _notifyWindow.start->setText(_windowStart ? _todToString(*_windowStart)
                                              : QStringLiteral("開始時刻"));
    _notifyWindow.end->setText(_windowEnd ? _todToString(*_windowEnd) : QStringLiteral("終了時刻"));
    _notifyWindow.start->setEnabled(!_savingWindow);
    _notifyWindow.end->setEnabled(!_savingWindow);
    _notifyWindow.save->setEnabled(!_savingWindow);
    // "解除" is there only while both times are set.
    if (set && !_notifyWindow.clear) {
        QWidget *frame = _notifyWindow.save->parentWidget();
        _notifyWindow.clear = textButton(QStringLiteral("clearWindowButton"),
                                         QStringLiteral("解除"), appTheme().navy, frame);
        connect(_notifyWindow.clear, &QToolButton::clicked, this,
                [this] { runUnawaited(_clearNotifyWindow()); });
        // Index 0 puts it before the stretch, at the left of the row. It needs show() because it
        // is created after the card is already visible.
        _notifyWindow.actions->insertWidget(0, _notifyWindow.clear);
        _notifyWindow.clear->show();
    } else if (!set && _notifyWindow.clear) {
        _notifyWindow.actions->removeWidget(_notifyWindow.clear);
        _discard(_notifyWindow.clear);
    }
    if (_notifyWindow.clear)
        _notifyWindow.clear->setEnabled(!_savingWindow);
    return true;
}

// Holds a plain row rather than a card: the red delete button at the left, with a stretch taking
// the rest.
QWidget *ChatRoomSettingsScreen::_buildDeleteSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("deleteSection"));
    auto *layout = new QHBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    _deletion.remove = textButton(QStringLiteral("deleteRoomButton"),
                                  QStringLiteral("ルームを削除"), appTheme().red, section);
    connect(_deletion.remove, &QToolButton::clicked, this, [this] { runUnawaited(_deleteRoom()); });
    layout->addWidget(_deletion.remove);
    layout->addStretch(1);
    _showDeleting();
    return section;
}

// Reflects _deleting. The button is disabled while the request runs, so it cannot start twice. The
// progress ring is added or removed only when its presence does not match _deleting.
void ChatRoomSettingsScreen::_showDeleting()
{
    QToolButton *remove = _deletion.remove;
    if (!remove)
        return;
    // Assumes the button's parent is the section from _buildDeleteSection, whose layout is a
    // QHBoxLayout.
    auto *layout = static_cast<QHBoxLayout *>(remove->parentWidget()->layout());
    // While the request runs a ring stands before the button, which shows no icon then.
    remove->setEnabled(!_deleting);
    remove->setIcon(_deleting ? QIcon() : lineIcon(LineIcon::bin, appTheme().red, 18));
    if (_deleting && !_deletion.progress) {
        auto *ring = new ProgressRing(appTheme().red, 16, remove->parentWidget());
        ring->setObjectName(QStringLiteral("deletingProgress"));
        layout->insertWidget(0, ring);
        ring->show();
        _deletion.progress = ring;
    } else if (!_deleting && _deletion.progress) {
        layout->removeWidget(_deletion.progress);
        _discard(_deletion.progress);
    }
}
