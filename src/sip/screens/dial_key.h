#pragma once

#include <QAbstractButton>
#include <QString>

// One key of the dial pad: a white circle with the digit large and its letters small under it.
// A key without letters keeps the same height. It never takes the keyboard focus, so that typed
// digits keep going to the dial pad's focus wrapper.
class DialKey : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int diameter = 76;

    DialKey(QString digit, QString letters, QWidget *parent = nullptr);

    const QString &digit() const { return _digit; }
    QSize sizeHint() const override { return QSize(diameter + 6, diameter + 6); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _digit;
    QString _letters;
};
