/*
 * Builds the credit-limit notice as an AppDialog with a single close button and awaits it over the
 * window of `context`.
 */
#include "widgets/credit_over_dialog.h"

#include "widgets/app_dialog.h"

namespace {

AppDialog *creditOverDialog()
{
    const QList<AppDialogButton> buttons{AppDialogButton(QStringLiteral("閉じる"), true)};
    auto *dialog = new AppDialog(QStringLiteral("与信枠の上限に達しています"),
                                 QStringLiteral("ご利用が与信枠の上限に達しているため発信できませ"
                                                "ん。継続のご利用には、運営へのお問い合わせ（与信"
                                                "枠の引き上げ）が必要です。"),
                                 buttons);
    return dialog;
}

} // namespace

QCoro::Task<> showCreditOverDialog(QWidget *context)
{
    // The dialog's answer is discarded: only its closing matters, and the task completes then.
    co_await AppDialog::ask(context, creditOverDialog());
}
