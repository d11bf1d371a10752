#pragma once

#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <array>

class BusyButton;
class OtpCodeBox;
class QLineEdit;
class QPushButton;

// The one-time-code page, pushed by UserLoginScreen for an identifier the hub knows. It asks the
// hub to send the code when it opens, takes the six characters and logs in through
// AuthService::verifyOtp; it pops itself with true after a successful login. Leaving it by its
// back button gives no result.
class UserOtpScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int codeLength = 6;

    // `identifier`: already trimmed, as the login page looked it up.
    explicit UserOtpScreen(const QString &identifier, QWidget *parent = nullptr);

    const QString &identifier() const { return _identifier; }
    bool isBusy() const { return _busy; }

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _onOtpChanged(const QString &text);
    void _redrawBoxes();
    QCoro::Task<> _verify();
    QCoro::Task<> _resend();
    void _setBusy(bool busy);

    QString _identifier;
    QLineEdit *_code;
    std::array<OtpCodeBox *, codeLength> _boxes{};
    BusyButton *_login;
    QPushButton *_resendButton;
    bool _busy = false;
    bool _focusedOnce = false;
};
