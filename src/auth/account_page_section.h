#pragma once

#include "auth/account_page_state.h"
#include "widgets/line_icon.h"

#include <QColor>
#include <QFrame>
#include <QMargins>
#include <QVariant>

#include <functional>

class ClickableRow;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// What a section of the account page asks the page to do.
enum class AccountPageAction {
    changeAvatar,
    editName,
    logIn,
    logOut,
    cancelLogoutAfterCall,
    retryMembership,
    openGuide,
    openFeedback,
    openFeedbackHistory,
    setAlwaysOnTop, // with the switch's new value
    setTwoPane,     // with the switch's new value
    openUpdate,     // with the update URL
    openHub,
    scheduleDeletion,
    cancelDeletion,
};

// One part of the account page. Its builder (one file per section) makes its widgets once and
// gives it the function that shows a page state in place: texts and icons change, and what does
// not apply to the state is hidden. Clicks come out as requests to the page.
class AccountPageSection : public QFrame
{
    Q_OBJECT

public:
    using Show = std::function<void(const AccountPageState &state)>;

    explicit AccountPageSection(const QString &name, QWidget *parent = nullptr);
    // A white card with rounded corners and a soft shadow, with a vertical layout.
    static AccountPageSection *card(const QString &name, const QMargins &margins,
                                    QWidget *parent = nullptr);

    void setShow(Show show) { _show = std::move(show); }
    void showState(const AccountPageState &state) const { _show(state); }

    void request(AccountPageAction action, const QVariant &value = QVariant());
    void requestOnClick(QAbstractButton *button, AccountPageAction action);
    void requestOnClick(ClickableRow *row, AccountPageAction action);

    QVBoxLayout *columnLayout() const;
    // A row at the end of the column layout; the style's spacing unless one is given.
    QHBoxLayout *addRow(int spacing = -1) const;

    // A row layout of `owner` without margins, so that the widget stands where a nested layout
    // would; the style's spacing unless one is given.
    static QHBoxLayout *bareRow(QWidget *owner, int spacing = -1);
    static QLabel *label(const QString &name, const QString &text, QWidget *parent);
    static QFrame *divider(QWidget *parent);
    static QToolButton *textButton(const QString &name, const QString &text, const QColor &color,
                                   QWidget *parent);
    // A text in the grey of secondary lines.
    static void useBodyColour(QLabel *label);

Q_SIGNALS:
    void requested(AccountPageAction action, const QVariant &value);

private:
    Show _show = [](const AccountPageState &) {};
};
