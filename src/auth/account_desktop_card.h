#pragma once

#include "auth/account_page_section.h"

class QCheckBox;
class QVBoxLayout;

// The two window options of the desktop: always on top, and the phone shown beside the other
// tabs. A click on a switch emits the new value; showState only shows the page's values.
class AccountDesktopCard : public AccountPageSection
{
    Q_OBJECT

public:
    explicit AccountDesktopCard(QWidget *parent = nullptr);

    void showState(const AccountPageState &state) override;

Q_SIGNALS:
    void alwaysOnTopToggled(bool value);
    void twoPaneToggled(bool value);

private:
    QCheckBox *_addSwitch(QVBoxLayout *layout, const QString &name, LineIcon icon,
                          const QString &title, const QString &subtitle);

    QCheckBox *_alwaysOnTop;
    QCheckBox *_twoPane;
};
