#pragma once

#include <QWidget>

// Covers the account list while an account switch runs: a black scrim at 35 % that takes every
// click, and a white card with a ring and a text in its middle, "アカウントを切り替えています…"
// unless told another.
class SipSettingsSwitchingOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit SipSettingsSwitchingOverlay(QWidget *parent = nullptr);

    void setText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
};
