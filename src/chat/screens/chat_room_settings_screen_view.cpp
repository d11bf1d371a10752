// The room settings page's view: the column of cards in their fixed order, and the header,
// notification, notify window and delete cards.

#include "chat/screens/chat_room_settings_screen.h"

#include "auth/avatar_image.h"
#include "chat/screens/room_settings_parts.h"
#include "theme/app_theme.h"
#include "utils/unawaited.h"
#include "widgets/app_bar.h"
#include "widgets/progress_ring.h"
#include "widgets/segmented_buttons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace RoomSettingsParts;

namespace {

constexpr int maxColumnWidth = 640;
constexpr int iconDiameter = 56;

QList<Segment> levelSegments()
{
    QList<Segment> segments;
    segments.append(Segment{QStringLiteral("all"), QStringLiteral("全て")});
    segments.append(Segment{QStringLiteral("mentions"), QStringLiteral("メンション")});
    segments.append(Segment{QStringLiteral("none"), QStringLiteral("なし")});
    return segments;
}

} // namespace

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
    for (int card = 0; card < cardCount; ++card)
        _refreshCard(Card(card));
    return content;
}

void ChatRoomSettingsScreen::_refreshOwnerCards()
{
    for (const Card card :
         {Card::notifyWindow, Card::incomingMode, Card::ringTargets, Card::aiAgent, Card::noAnswer,
          Card::schedule, Card::webhooks, Card::deletion})
        _refreshCard(card);
}

void ChatRoomSettingsScreen::_refreshTelephonyCards()
{
    for (const Card card : {Card::notifyWindow, Card::incomingMode, Card::ringTargets,
                            Card::aiAgent, Card::noAnswer, Card::schedule})
        _refreshCard(card);
}

void ChatRoomSettingsScreen::_refreshNumberCards()
{
    _refreshCard(Card::phoneNumber);
    _refreshCard(Card::faxNumber);
}

void ChatRoomSettingsScreen::_refreshCard(Card card)
{
    QPointer<QWidget> &placed = _cards[size_t(card)];
    // The webhooks card stays while the page is there and updates its own rows.
    if (card == Card::webhooks && placed) {
        _showWebhooks();
        return;
    }
    QWidget *built = _buildCard(card);
    QWidget *column = _list->parentWidget();
    // The card in its place: after the cards before it that are there.
    int position = 0;
    for (size_t before = 0; before < size_t(card); ++before)
        position += _cards[before] ? 1 : 0;
    if (QWidget *old = placed.data()) {
        // The old card may hold the button whose click is being handled: it goes later, and
        // leaves the page at once.
        _list->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    placed = built;
    if (built) {
        built->setParent(column);
        _list->insertWidget(position, built);
        built->show();
    }
}

QWidget *ChatRoomSettingsScreen::_buildCard(Card card)
{
    const bool telephonyCards = _showsTelephonyCards();
    switch (card) {
    case Card::header:
        _appBar->setTitle(_roomName + QStringLiteral(" の設定"));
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

QWidget *ChatRoomSettingsScreen::_buildRoomIcon()
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("roomIcon"));
    button->setFixedSize(iconDiameter, iconDiameter);
    button->setIconSize(QSize(iconDiameter, iconDiameter));
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("ルームアイコンを変更"));
    button->setAccessibleName(QStringLiteral("ルームアイコンを変更"));
    QColor tint = appTheme().navy;
    tint.setAlphaF(0.1);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                         " border-radius: %2px; padding: 0; }")
                                  .arg(tint.name(QColor::HexArgb))
                                  .arg(iconDiameter / 2));
    QString shows = QStringLiteral("camera");
    if (_iconUrl && !_iconUrl->isEmpty()) {
        const QString url = _stampedIconUrl();
        _ensureIconImage(url);
        shows = QStringLiteral("loading");
        if (url == _iconImageUrl)
            shows = _iconImage.isNull() ? QStringLiteral("picture") : QStringLiteral("image");
    }
    if (shows == QLatin1String("image")) {
        button->setIcon(QIcon(AvatarImage::circled(_iconImage, iconDiameter)));
    } else if (shows == QLatin1String("picture")) {
        button->setIconSize(QSize(26, 26));
        button->setIcon(lineIcon(LineIcon::image, appTheme().navy, 26));
    } else if (shows == QLatin1String("camera")) {
        button->setIconSize(QSize(26, 26));
        button->setIcon(lineIcon(LineIcon::camera, appTheme().navy, 26));
    }
    button->setProperty("shows", shows);
    connect(button, &QToolButton::clicked, this, [this] { runUnawaited(_changeRoomIcon()); });
    return button;
}

QWidget *ChatRoomSettingsScreen::_buildRoomHeader()
{
    QFrame *frame = card(QStringLiteral("roomHeaderCard"));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(14);
    QWidget *roomIcon = _buildRoomIcon();
    roomIcon->setParent(frame);
    row->addWidget(roomIcon);
    row->addWidget(boldText(QStringLiteral("roomName"), _roomName, frame, 18), 1);
    QToolButton *edit = iconButton(QStringLiteral("editRoomNameButton"), LineIcon::pencil,
                                   appTheme().navy, QStringLiteral("ルーム名を変更"), frame);
    connect(edit, &QToolButton::clicked, this, [this] { runUnawaited(_editRoomName()); });
    row->addWidget(edit);
    return frame;
}

QWidget *ChatRoomSettingsScreen::_buildNotificationSection()
{
    QFrame *frame = lightCard(QStringLiteral("notificationCard"));
    QVBoxLayout *layout = column(frame);
    layout->addLayout(heading(LineIcon::bell, QStringLiteral("notificationTitle"),
                              QStringLiteral("このルームの通知"), frame));
    auto *levels = new SegmentedButtons(levelSegments(), frame);
    levels->setObjectName(QStringLiteral("notificationLevel"));
    levels->setSelected(_notificationLevel);
    levels->setEnabled(!_savingLevel);
    connect(levels, &SegmentedButtons::pressed, this,
            [this](const QString &level) { runUnawaited(_setNotificationLevel(level)); });
    layout->addWidget(levels);
    layout->addWidget(note(QStringLiteral("notificationDescription"),
                           _levelDescription(_notificationLevel), frame));
    return frame;
}

QWidget *ChatRoomSettingsScreen::_buildNotifyWindowSection()
{
    QFrame *frame = lightCard(QStringLiteral("notifyWindowCard"));
    QVBoxLayout *layout = column(frame);
    layout->addLayout(heading(LineIcon::clock, QStringLiteral("notifyWindowTitle"),
                              QStringLiteral("通知を送る時間"), frame));
    layout->addWidget(note(QStringLiteral("notifyWindowNote"),
                           QStringLiteral("設定した時間帯だけ通知します。時間外のメッセージは次の開"
                                          "始時刻にまとめて通知します。"),
                           frame));
    if (!_isOwner()) {
        const QString window = _windowStart && _windowEnd
                ? _todToString(*_windowStart) + QStringLiteral(" 〜 ") + _todToString(*_windowEnd)
                : QStringLiteral("未設定（常に即時通知）");
        layout->addWidget(boldText(QStringLiteral("notifyWindowText"), window, frame));
        return frame;
    }

    auto *times = new QHBoxLayout;
    times->setSpacing(8);
    QPushButton *start = outlinedButton(
            QStringLiteral("windowStartButton"),
            _windowStart ? _todToString(*_windowStart) : QStringLiteral("開始時刻"), frame);
    QPushButton *end = outlinedButton(
            QStringLiteral("windowEndButton"),
            _windowEnd ? _todToString(*_windowEnd) : QStringLiteral("終了時刻"), frame);
    start->setEnabled(!_savingWindow);
    end->setEnabled(!_savingWindow);
    connect(start, &QPushButton::clicked, this, [this] { runUnawaited(_pickWindowTime(true)); });
    connect(end, &QPushButton::clicked, this, [this] { runUnawaited(_pickWindowTime(false)); });
    times->addWidget(start, 1);
    times->addWidget(text(QString(), QStringLiteral("〜"), frame));
    times->addWidget(end, 1);
    layout->addLayout(times);

    auto *actions = new QHBoxLayout;
    if (_windowStart && _windowEnd) {
        QToolButton *clear = textButton(QStringLiteral("clearWindowButton"), QStringLiteral("解除"),
                                        appTheme().navy, frame);
        clear->setEnabled(!_savingWindow);
        connect(clear, &QToolButton::clicked, this, [this] { runUnawaited(_clearNotifyWindow()); });
        actions->addWidget(clear);
    }
    actions->addStretch(1);
    QPushButton *save = filledButton(QStringLiteral("saveWindowButton"), QStringLiteral("保存"),
                                     LineIcon::check, frame);
    save->setEnabled(!_savingWindow);
    connect(save, &QPushButton::clicked, this, [this] { runUnawaited(_saveNotifyWindow()); });
    actions->addWidget(save);
    layout->addLayout(actions);
    return frame;
}

QWidget *ChatRoomSettingsScreen::_buildDeleteSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("deleteSection"));
    auto *layout = new QHBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QToolButton *remove = textButton(QStringLiteral("deleteRoomButton"),
                                     QStringLiteral("ルームを削除"), appTheme().red, section);
    if (_deleting) {
        remove->setEnabled(false);
        auto *ring = new ProgressRing(appTheme().red, 16, section);
        ring->setObjectName(QStringLiteral("deletingProgress"));
        layout->addWidget(ring);
    } else {
        remove->setIcon(lineIcon(LineIcon::bin, appTheme().red, 18));
        connect(remove, &QToolButton::clicked, this, [this] { runUnawaited(_deleteRoom()); });
    }
    layout->addWidget(remove);
    layout->addStretch(1);
    return section;
}
