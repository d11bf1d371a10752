#pragma once

#include "sip/screens/incoming_call_screen.h"

#include <QPointer>
#include <QWidget>

// The layer that covers the whole window with an IncomingCallScreen while a call rings
// (IncomingCallUiState), above every page, dialog, message banner and the room-call banner.
// Its buttons run the answer and decline actions stored at the moment of the click. Without a
// ringing call it is hidden.
class IncomingCallOverlay : public QWidget
{
    Q_OBJECT

public:
    explicit IncomingCallOverlay(QWidget *parent = nullptr);

    IncomingCallScreen *screen() const { return _screen; }

    // Visible only while a call rings, whoever asks.
    void setVisible(bool visible) override;

private:
    void _rebuild();

    QPointer<IncomingCallScreen> _screen;
};
