#include "utils/file_dialog_choice.h"

#include "utils/completion.h"

#include <QFileDialog>

QCoro::Task<QString> chosenFile(QFileDialog *dialog)
{
    Completion completion;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        completion.complete(result == QDialog::Accepted && !files.isEmpty() ? files.first()
                                                                            : QString());
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [completion] { completion.complete(QString()); });
    dialog->open();
    const QVariant chosen = co_await completion.wait();
    co_return chosen.toString();
}
