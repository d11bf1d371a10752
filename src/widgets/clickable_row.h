#pragma once

#include <QWidget>

// A row of a list that reacts to a click anywhere on it: a left button released inside the
// row emits `clicked`. It shows the pointing hand while it is clickable.
class ClickableRow : public QWidget
{
    Q_OBJECT

public:
    explicit ClickableRow(QWidget *parent = nullptr);

    bool isClickable() const { return _clickable; }
    // A row that is not clickable ignores clicks and shows the arrow.
    void setClickable(bool clickable);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool _clickable = true;
};
