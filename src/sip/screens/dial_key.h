#pragma once

#include <QAbstractButton>
#include <QString>

// One key of the dial pad: a white circle with the digit large and its letters small under it.
// A key without letters keeps the same height. Tab reaches it (a click leaves the focus where it
// was, so that typed digits keep going to the dial pad), and a ring shows while it has the focus.
class DialKey : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int diameter = 76;
    // The smallest a key gets in a short window.
    static constexpr int compactDiameter = 48;
    // Room around the circle for its shadow.
    static constexpr int margin = 6;

    DialKey(QString digit, QString letters, QWidget *parent = nullptr);

    const QString &digit() const { return _digit; }
    QSize sizeHint() const override { return QSize(_diameter + margin, _diameter + margin); }
    int currentDiameter() const { return _diameter; }
    // Between compactDiameter and diameter; the digit and letters scale with the circle.
    void setDiameter(int diameter);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _digit;
    QString _letters;
    int _diameter = diameter;
};
