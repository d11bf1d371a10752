#pragma once

#include <QColor>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

// One of the six boxes of the one-time-code page: it shows the character at its position and,
// by its border, whether it is the insertion point, holds a character or is empty. Border
// changes animate over 120 ms. A click on it is reported so that the page can focus its field.
class OtpCodeBox : public QWidget
{
    Q_OBJECT

public:
    enum class State { empty, filled, insertionPoint };

    explicit OtpCodeBox(QWidget *parent = nullptr);

    void display(const QString &character, State state);
    const QString &character() const { return _character; }
    State state() const { return _state; }

    // The box itself; the widget adds room for its shadow below.
    static constexpr QSize boxSize{48, 58};
    static constexpr int shadowRoom = 2;
    QRect boxRect() const { return QRect(QPoint(0, 0), boxSize); }

    QSize sizeHint() const override { return boxSize + QSize(0, shadowRoom); }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Border
    {
        QColor color;
        qreal width;
    };
    static Border _borderFor(State state);
    static Border _blend(const Border &from, const Border &to, qreal t);
    Border _current() const { return _blend(_from, _to, _progress); }

    QString _character;
    State _state = State::empty;
    Border _from;
    Border _to;
    qreal _progress = 1.0;
    QVariantAnimation _animation;
};
