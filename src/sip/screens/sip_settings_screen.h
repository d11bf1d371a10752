#pragma once

#include "sip/accounts/sip_account.h"
#include "widgets/placeholder_page.h"

#include <qcorotask.h>

#include <functional>
#include <optional>

// The SIP account settings. A plain page until the settings screens are built.
class SipSettingsScreen : public PlaceholderPage
{
    Q_OBJECT

public:
    // Awaited after a new active account id has been stored; none when no account is active.
    using ActiveAccountChanged = std::function<QCoro::Task<>(std::optional<SipAccount>)>;

    explicit SipSettingsScreen(ActiveAccountChanged onActiveAccountChanged,
                               QWidget *parent = nullptr)
        : PlaceholderPage(QStringLiteral("SipSettingsScreen"), parent),
          _onActiveAccountChanged(std::move(onActiveAccountChanged))
    { }

    const ActiveAccountChanged &onActiveAccountChanged() const { return _onActiveAccountChanged; }

private:
    ActiveAccountChanged _onActiveAccountChanged;
};
