#pragma once

#include "auth/account_page_state.h"

#include <QWidget>

class QLabel;
class QToolButton;
class ProgressRing;

// The avatar of the account card: the user's picture in a circle (or the person icon while
// there is none), a camera mark that offers to change it, and a ring while a new one uploads.
// The button's "shows" property names what it shows: "loggedOutIcon", "personIcon" or "image".
class AccountPageAvatar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int size = 44;

    explicit AccountPageAvatar(QWidget *parent = nullptr);

    void showState(const AccountPageState &state);

Q_SIGNALS:
    void clicked();

private:
    QToolButton *_button;
    ProgressRing *_uploading;
    QLabel *_camera;
};
