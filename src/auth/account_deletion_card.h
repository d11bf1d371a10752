#pragma once

#include "auth/account_page_section.h"

#include <QDateTime>
#include <QString>

class ProgressRing;
class QLabel;
class QToolButton;

// The reserved deletion: its date, and the button that cancels it with a ring while the
// cancellation is sent. Shown while logged in with a deletion reserved.
class AccountDeletionCard : public AccountPageSection
{
    Q_OBJECT

public:
    explicit AccountDeletionCard(QWidget *parent = nullptr);

    void showState(const AccountPageState &state) override;

    // "2025年3月15日": the local date of `time`.
    static QString formatDate(const QDateTime &time);

Q_SIGNALS:
    void cancelClicked();

private:
    QLabel *_text;
    ProgressRing *_progress;
    QToolButton *_cancel;
};
