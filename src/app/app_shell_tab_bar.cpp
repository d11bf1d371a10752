#include "app/app_shell_tab_bar.h"

#include "app/app_shell_tab_segment.h"
#include "auth/account_avatar_button.h"
#include "widgets/unread_badge.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {

constexpr int pillRadius = 20;

// The grey pill that holds the segments.
class SegmentPill : public QWidget
{
public:
    explicit SegmentPill(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("TabPill"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xEF, 0xEF, 0xEF));
        const qreal radius = std::min<qreal>(pillRadius, height() / 2.0);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
    }
};

const char *const labels[] = {"連絡帳", "電話", "チャット"};
const LineIcon icons[] = {LineIcon::contacts, LineIcon::dialpad, LineIcon::chatBubble};

} // namespace

AppShellTabBar::AppShellTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppShellTabBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 4);

    auto *pill = new SegmentPill(this);
    auto *segments = new QHBoxLayout(pill);
    segments->setContentsMargins(3, 3, 3, 3);
    segments->setSpacing(0);
    for (int i = 0; i < 3; ++i) {
        auto *segment = new AppShellTabSegment(icons[i], QString::fromUtf8(labels[i]), pill);
        segment->setObjectName(QStringLiteral("TabSegment%1").arg(i));
        connect(segment, &AppShellTabSegment::clicked, this, [this, i] {
            _refresh(); // a click toggles the check state; the index decides it
            Q_EMIT selected(i);
        });
        segments->addWidget(segment);
        _segments[i] = segment;
    }

    row->addWidget(pill);
    row->addStretch(1);
    _account = new AccountAvatarButton(this);
    connect(_account, &AccountAvatarButton::clicked, this, &AppShellTabBar::accountRequested);
    row->addWidget(_account);
    _refresh();
}

QString AppShellTabBar::badgeText(int count)
{
    return unreadBadgeText(count);
}

AppShellTabSegment *AppShellTabBar::segment(int index) const
{
    return index >= 0 && index < 3 ? _segments[index] : nullptr;
}

QLabel *AppShellTabBar::chatBadge() const
{
    return _segments[2]->badge();
}

void AppShellTabBar::setIndex(int index)
{
    _index = index;
    _refresh();
}

void AppShellTabBar::setShowPhone(bool show)
{
    _showPhone = show;
    _refresh();
}

void AppShellTabBar::setChatUnread(int count)
{
    _chatUnread = count;
    _refresh();
}

void AppShellTabBar::setAvatarUrl(const QString &url)
{
    _account->setAvatarUrl(url);
}

void AppShellTabBar::_refresh()
{
    for (int i = 0; i < 3; ++i)
        _segments[i]->setSelected(i == _index);
    _segments[1]->setVisible(_showPhone);
    _segments[2]->setBadge(_chatUnread);
}
