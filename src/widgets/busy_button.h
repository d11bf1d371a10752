#pragma once

#include <QPushButton>

class ProgressRing;

// A push button that, while busy, shows a small white progress ring in place of its label and
// cannot be pressed.
class BusyButton : public QPushButton
{
    Q_OBJECT

public:
    explicit BusyButton(const QString &label, QWidget *parent = nullptr);

    bool isBusy() const { return _busy; }
    void setBusy(bool busy);
    // The label shown while not busy.
    const QString &label() const { return _label; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _placeRing();

    QString _label;
    ProgressRing *_ring;
    bool _busy = false;
};
