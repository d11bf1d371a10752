#pragma once

#include "widgets/app_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

// The in-window dialog open now over `host` (a closed one may linger until its deferred
// deletion); null when none is.
inline AppDialog *openAppDialog(QWidget *host)
{
    for (AppDialog *dialog : host->findChildren<AppDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The title or the text of a dialog; empty without a dialog or a text.
inline QString appDialogLabel(AppDialog *dialog, const char *name)
{
    auto *label = dialog ? dialog->findChild<QLabel *>(name) : nullptr;
    return label ? label->text() : QString();
}

inline QString appDialogTitle(AppDialog *dialog)
{
    return appDialogLabel(dialog, "AppDialogTitle");
}

inline QString appDialogText(AppDialog *dialog)
{
    return appDialogLabel(dialog, "AppDialogText");
}

// Clicks the button of the open dialog that reads `label`; false when there is none.
[[nodiscard]] inline bool pressAppDialogButton(QWidget *host, const QString &label)
{
    AppDialog *dialog = openAppDialog(host);
    if (!dialog)
        return false;
    for (QPushButton *button : dialog->findChildren<QPushButton *>("AppDialogButton")) {
        if (button->text() == label) {
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return true;
        }
    }
    return false;
}

// Tries to dismiss the modal layer that holds `content` as a user would: Escape on it, then a
// click on the dimmed window beside it (the top left corner of `host`).
inline void tryToDismissModal(QWidget *host, QWidget *content)
{
    QTest::keyClick(content, Qt::Key_Escape);
    const QPoint corner(4, 4);
    if (QWidget *beside = host->childAt(corner))
        QTest::mouseClick(beside, Qt::LeftButton, {}, beside->mapFrom(host, corner));
}
