#pragma once

#include "widgets/line_icon.h"

#include <QAbstractButton>
#include <QColor>

#include <functional>

// A round call-control button filled with its colour and a white icon. Without an action it is
// disabled and drawn faintly; screen readers read it as a button named after its icon. Tab
// reaches it (a click leaves the focus where it was), and a white ring shows while it has it.
class RoundCallButton : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int diameter = 70;

    RoundCallButton(LineIcon icon, const QColor &color, std::function<void()> onTap,
                    QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(diameter + 8, diameter + 8); }
    // The accessible label for an icon: "Call", "Hang up", "Hold", "Resume", "Transfer", "Park"
    // or "Action".
    static QString labelFor(LineIcon icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LineIcon _icon;
    QColor _color;
};
