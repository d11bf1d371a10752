#pragma once

#include <QWidget>

#include <functional>

class QAbstractButton;

// The full-window screen of a ringing call on dark navy: "着　信", an avatar, the caller's name
// and, when the From value carries a SIP address, that value on one line; at the bottom
// "拒否" (red) and "応答" (green). Caller texts are shown as plain text. It keeps no state.
class IncomingCallScreen : public QWidget
{
    Q_OBJECT

public:
    IncomingCallScreen(const QString &from, std::function<void()> onAnswer,
                       std::function<void()> onDecline, QWidget *parent = nullptr);

    QAbstractButton *answerButton() const { return _answer; }
    QAbstractButton *declineButton() const { return _decline; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAbstractButton *_answer;
    QAbstractButton *_decline;
};
