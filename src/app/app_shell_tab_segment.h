#pragma once

#include "widgets/line_icon.h"

#include <QAbstractButton>
#include <QVariantAnimation>

class QLabel;

// One segment of the shell's tab bar: a 14-pixel icon, the label and, when there is one, the
// unread badge, a red pill beside the label. Selected, it lies on a white rounded background
// with a faint shadow, icon and label navy; otherwise icon and label are grey on nothing. The
// change between the two looks slides over 180 ms. Screen readers read it as a button with its
// label and whether it is selected.
class AppShellTabSegment : public QAbstractButton
{
    Q_OBJECT

public:
    AppShellTabSegment(LineIcon icon, const QString &label, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    // The badge's count: none below 1, the number up to 99, then "99+".
    void setBadge(int count);
    QLabel *badge() const { return _badge; }

    // The corner radius of the selected background (the segment's half height when lower).
    static constexpr int cornerRadius = 18;
    static constexpr int iconSize = 14;
    static constexpr int labelSize = 14;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _applyLook(qreal selection);

    LineIcon _icon;
    QLabel *_iconLabel;
    QLabel *_text;
    QLabel *_badge;
    bool _selected = false;
    qreal _selection = 0.0;
    QVariantAnimation _change;
};
