#pragma once

#include "sip/room_call_ui_state.h"
#include "widgets/clickable_row.h"

#include <functional>

class ElidedLabel;
class QPushButton;

// The green strip that floats at the top centre of the window, over the page, while a conference
// room call is being placed or is up: the room, "発信中…" or the call's time, and an end button.
// A click on the strip runs `onTap`; "終了" ends the call through RoomCallUiState. Without a
// room call it is hidden.
class RoomCallBanner : public ClickableRow
{
    Q_OBJECT

public:
    explicit RoomCallBanner(std::function<void()> onTap, QWidget *parent = nullptr);

    // "ルーム通話中 ・ " and the room's name ("ルーム通話" without one).
    static QString titleText(const RoomCallSnapshot &snapshot);
    // "発信中…" until connected, then minutes and seconds ("62:05"; minutes are not folded into
    // hours).
    static QString statusText(const RoomCallSnapshot &snapshot);

    // Visible only while a room call exists, whoever asks.
    void setVisible(bool visible) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _rebuild();
    void _place();

    std::function<void()> _onTap;
    ElidedLabel *_title;
    ElidedLabel *_status;
    QPushButton *_end;
};
