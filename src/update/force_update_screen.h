#pragma once

#include "update/app_version_status.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

// The full-window notice that this version may no longer be used. Nothing closes it: it has no
// back button, ignores the back and Escape keys, swallows clicks meant for what lies below, and,
// once presented, keeps the window's pages disabled. Its button opens the update link through
// openExternalUrl (http and https only); the screen stays whatever the launcher does.
class ForceUpdateScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ForceUpdateScreen(const AppVersionStatus &status, QWidget *parent = nullptr);
    ~ForceUpdateScreen() override;

    const AppVersionStatus &status() const { return _status; }

    // Lays the screen over the whole window of `context` (the root overlay host when `context`
    // is null), above the pages and dialogs, where no navigator pop can reach it.
    static ForceUpdateScreen *present(QWidget *context, const AppVersionStatus &status);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _openUpdateUrl();

    AppVersionStatus _status;
    QPointer<QWidget> _disabledPages;
};
