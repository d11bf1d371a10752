#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small spinning ring that shows work in progress; it turns only while it is visible.
class ProgressRing : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressRing(const QColor &color, int diameter = 20, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor _color;
    QTimer _timer;
    int _angle = 0;
};
