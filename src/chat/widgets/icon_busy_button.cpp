/*
 * Lays out an icon, a hidden progress ring and a label, centred between two stretches inside a
 * push button. setBusy is the only switch: it disables the button, shows either the icon or the
 * ring, and picks the label.
 */
#include "chat/widgets/icon_busy_button.h"

#include "widgets/progress_ring.h"

#include <QHBoxLayout>
#include <QLabel>

IconBusyButton::IconBusyButton(const QPixmap &icon, const QString &label, QWidget *parent)
    : QPushButton(parent),
      _idleLabel(label),
      _icon(new QLabel(this)),
      _ring(new ProgressRing(Qt::white, 16, this)),
      _label(new QLabel(label, this))
{
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(48);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    _icon->setPixmap(icon);
    _ring->hide();
    _label->setObjectName(QStringLiteral("IconBusyButtonLabel"));
    _label->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 16px;"
                                         " background: transparent;"));
    _icon->setStyleSheet(QStringLiteral("background: transparent;"));
    row->addStretch(1);
    for (QWidget *part : std::initializer_list<QWidget *>{_icon, _ring, _label}) {
        // The children let mouse events through, so a press anywhere on the row reaches the button
        // itself.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(part);
    }
    row->addStretch(1);
}

void IconBusyButton::setBusy(bool busy, const QString &busyLabel)
{
    _busy = busy;
    setEnabled(!busy);
    _icon->setVisible(!busy);
    _ring->setVisible(busy);
    // A null busyLabel, the default, keeps the idle label, while an empty non-null one blanks it.
    // Leaving busy always restores the idle label.
    _label->setText(busy && !busyLabel.isNull() ? busyLabel : _idleLabel);
}

QString IconBusyButton::label() const
{
    return _label->text();
}
