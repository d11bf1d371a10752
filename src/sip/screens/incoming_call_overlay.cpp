#include "sip/screens/incoming_call_overlay.h"

#include "sip/incoming_call_ui_state.h"
#include "sip/screens/incoming_call_screen.h"

#include <QVBoxLayout>

IncomingCallOverlay::IncomingCallOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("IncomingCallOverlay"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&IncomingCallUiState::notifier(), &ChangeSignal::changed, this,
            &IncomingCallOverlay::_rebuild);
    _rebuild();
}

void IncomingCallOverlay::setVisible(bool visible)
{
    QWidget::setVisible(visible && IncomingCallUiState::notifier().value().has_value());
}

void IncomingCallOverlay::_rebuild()
{
    // The screen keeps no state of its own: each change builds it anew. The old one may be the
    // sender of the click that led here, so it goes later.
    if (_screen) {
        _screen->hide();
        _screen->deleteLater();
    }
    const std::optional<IncomingCallSnapshot> &snapshot = IncomingCallUiState::notifier().value();
    if (!snapshot) {
        hide();
        return;
    }
    _screen = new IncomingCallScreen(
            snapshot->from, [] { IncomingCallUiState::answer(); },
            [] { IncomingCallUiState::decline(); }, this);
    layout()->addWidget(_screen);
    // A child added to a shown widget stays hidden until it is shown itself.
    _screen->show();
    if (parentWidget())
        show();
    _screen->setFocus();
}
