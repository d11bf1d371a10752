/*
 * Builds a scrim that covers its parent while an account switch runs. The constructor centres a
 * white rounded card holding a progress ring and a label, using equal stretches above and below
 * it. paintEvent tints the whole area with translucent black. The mouse and wheel handlers accept
 * every event so that none reaches the parent. setText relabels the card later.
 */
#include "sip/screens/sip_settings_switching_overlay.h"

#include "theme/app_theme.h"
#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

SipSettingsSwitchingOverlay::SipSettingsSwitchingOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("accountSwitchingOverlay"));
    auto *layout = new QVBoxLayout(this);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("accountSwitchingCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
            QStringLiteral("#accountSwitchingCard { background: white; border-radius: 12px; }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(14);
    row->addWidget(new ProgressRing(appTheme().navy, 22));
    auto *text = new QLabel(QStringLiteral("アカウントを切り替えています…"));
    text->setObjectName(QStringLiteral("accountSwitchingText"));
    row->addWidget(text);
    // The two equal stretches split the spare height evenly, which keeps the card vertically
    // centred at any overlay size.
    layout->addStretch(1);
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void SipSettingsSwitchingOverlay::setText(const QString &text)
{
    // This depends on the constructor having created the label under this object name; the pointer
    // is used without a check.
    findChild<QLabel *>(QStringLiteral("accountSwitchingText"))->setText(text);
}

void SipSettingsSwitchingOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // 0.35 * 255 = 89.25 is truncated to alpha 89, so the list behind stays faintly visible.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
}

void SipSettingsSwitchingOverlay::mousePressEvent(QMouseEvent *event)
{
    // Accepting the event stops it from propagating to the parent, so presses on the scrim do
    // nothing underneath; the three handlers below do the same.
    event->accept();
}

void SipSettingsSwitchingOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void SipSettingsSwitchingOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void SipSettingsSwitchingOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}
