/*
 * Registers the result with the navigator for every way of leaving, and rewires the app bar's back
 * button to pop the page with that result.
 */
#include "chat/screens/back_with_result.h"

#include "widgets/app_bar.h"
#include "widgets/navigator.h"

#include <QToolButton>

void closeWithResultOnBack(AppBar *bar, QWidget *page, std::function<QVariant()> result)
{
    Navigator::setLeaveResult(page, result);
    auto *back = bar->findChild<QToolButton *>(QStringLiteral("AppBarBack"));
    // Without a back button only the navigator's leave result is set.
    if (!back)
        return;
    // Drops only the bar's own handlers of the click, so the pop below replaces the default pop
    // without a result; other receivers stay.
    QObject::disconnect(back, &QToolButton::clicked, bar, nullptr);
    QObject::connect(back, &QToolButton::clicked, page,
                     [page, result] { Navigator::popPage(page, result()); });
}
