#pragma once

#include "auth/account_page_state.h"
#include "widgets/line_icon.h"

#include <QColor>
#include <QFrame>

class QLabel;
class QToolButton;

// One part of the account page. It builds its widgets once and shows each page state in place:
// texts and icons change, and what does not apply to the state is hidden.
class AccountPageSection : public QFrame
{
    Q_OBJECT

public:
    explicit AccountPageSection(const QString &name, QWidget *parent = nullptr);

    virtual void showState(const AccountPageState &state) = 0;

protected:
    // The white card with rounded corners and a soft shadow.
    void useCardLook();

    static QLabel *label(const QString &name, const QString &text, QWidget *parent);
    static QLabel *iconLabel(LineIcon icon, const QColor &color, int size, QWidget *parent);
    static QFrame *divider(QWidget *parent);
    static QToolButton *textButton(const QString &name, const QString &text, const QColor &color,
                                   QWidget *parent);
    // A text in the grey of secondary lines.
    static void useBodyColour(QLabel *label);
};
