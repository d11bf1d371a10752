#pragma once

#include "widgets/placeholder_page.h"

#include <functional>

class KioskController;

// Scanning of a kiosk provisioning code. A plain page until kiosk mode is built.
class KioskQrScanScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    KioskQrScanScreen(KioskController *controller, std::function<void()> onDone,
                      QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("KioskQrScanScreen"), parent),
          _controller(controller),
          _onDone(std::move(onDone))
    { }

    const std::function<void()> &onDone() const { return _onDone; }

private:
    KioskController *_controller;
    std::function<void()> _onDone;
};
