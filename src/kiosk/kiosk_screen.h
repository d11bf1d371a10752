#pragma once

#include "widgets/placeholder_page.h"

#include <functional>

class KioskController;

// The locked phone screen of kiosk mode. A plain page until kiosk mode is built.
class KioskScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    KioskScreen(KioskController *controller, std::function<void()> onExit,
                QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("KioskScreen"), parent),
          _controller(controller),
          _onExit(std::move(onExit))
    { }

    const std::function<void()> &onExit() const { return _onExit; }

private:
    KioskController *_controller;
    std::function<void()> _onExit;
};
