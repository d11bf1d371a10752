#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch: a rounded track with a round thumb that slides to the right and fills the
// track with the theme's navy when on. A checkable button: a click, Space or Enter toggles it
// and `toggled` reports the new value.
class SwitchControl : public QAbstractButton
{
    Q_OBJECT

public:
    explicit SwitchControl(QWidget *parent = nullptr);

    // The track's size; the widget is exactly this size.
    static constexpr QSize trackSize{52, 32};

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the thumb is between off (0) and on (1), as drawn now.
    qreal position() const { return _position; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QVariantAnimation _slide;
    qreal _position = 0.0;
};
