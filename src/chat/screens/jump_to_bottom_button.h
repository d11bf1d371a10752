#pragma once

#include <QAbstractButton>

// The pill that floats over the end of the message list while the reader is far from it: a
// white pill with a dark grey down-arrow, or, with new messages below, an accent-coloured one
// with their number and the arrow in white.
class JumpToBottomButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit JumpToBottomButton(QWidget *parent = nullptr);

    void setNewMessageCount(int count);
    int newMessageCount() const { return _count; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont _countFont() const;

    int _count = 0;
};
