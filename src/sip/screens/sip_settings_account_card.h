#pragma once

#include "sip/accounts/sip_account.h"

#include <QWidget>

class QGraphicsOpacityEffect;

// One stored account on the SIP settings page: a mark (a spinning ring while the account is
// being switched to, else a radio mark for whether it is active), the label with the active
// badge and the origin chip (or the chip of a push not known yet), the SIP URI, the server and
// transport, and a pencil at the end. A click runs the tap; dragging the card towards the left by
// more than a third of its width (or Delete while it has the focus) asks for the deletion. Each
// action works only where given.
class SipSettingsAccountCard : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        bool active = false;
        bool switching = false;
        bool usable = true;
        // Its push to the hub went without an answer that tells whether the hub took it.
        bool pushNotKnown = false;
    };
    struct Actions
    {
        bool tap = false;
        bool edit = false;
        bool swipe = false;
    };

    SipSettingsAccountCard(const SipAccount &account, Look look, Actions actions,
                           QWidget *parent = nullptr);

    const SipAccount &account() const { return _account; }
    const Actions &actions() const { return _actions; }
    // How far the card is dragged to the left now (0 at rest).
    int swipeOffset() const { return _offset; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tapped();
    void editRequested();
    void deleteRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *_buildFace(Look look);
    void _placeFace();

    SipAccount _account;
    Actions _actions;
    QWidget *_face;
    int _offset = 0;
    int _pressX = -1;
    bool _dragged = false;
};
