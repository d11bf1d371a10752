#pragma once

#include <QPixmap>
#include <QPushButton>
#include <QString>

class ProgressRing;
class QLabel;

// A filled button with an icon before its label. While busy, a small white progress ring takes
// the icon's place, the label may change (e.g. to "送信中…") and the button cannot be pressed.
class IconBusyButton : public QPushButton
{
    Q_OBJECT

public:
    IconBusyButton(const QPixmap &icon, const QString &label, QWidget *parent = nullptr);

    bool isBusy() const { return _busy; }
    // `busyLabel`, when not null, replaces the label while busy.
    void setBusy(bool busy, const QString &busyLabel = QString());
    QString label() const;

private:
    QString _idleLabel;
    QLabel *_icon;
    ProgressRing *_ring;
    QLabel *_label;
    bool _busy = false;
};
