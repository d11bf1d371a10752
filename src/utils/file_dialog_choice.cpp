/*
 * Turns a QFileDialog into an awaitable answer. Each function connects the dialog's finished and
 * destroyed signals to one Completion, opens the dialog without blocking, and resumes when either
 * signal completes it. finished reads the choice and schedules the dialog's deletion. destroyed
 * covers a dialog deleted without finishing.
 */
#include "utils/file_dialog_choice.h"

#include "utils/completion.h"

#include <QFileDialog>
#include <QFileInfo>

QCoro::Task<QString> chosenFile(QFileDialog *dialog)
{
    Completion completion;
    // The dialog is the connection's context, so this handler is dropped once the dialog is
    // destroyed.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        completion.complete(result == QDialog::Accepted && !files.isEmpty() ? files.first()
                                                                            : QString());
        dialog->deleteLater();
    });
    // No context object, so this connection outlives the dialog. It also fires after the
    // deleteLater from the finished handler, once the dialog is actually deleted.
    QObject::connect(dialog, &QObject::destroyed, [completion] { completion.complete(QString()); });
    dialog->open();
    const QVariant chosen = co_await completion.wait();
    co_return chosen.toString();
}

QCoro::Task<std::optional<QList<PickedFile>>> chooseFilesToSend(QWidget *context)
{
    // Parented to the context's top-level window, so the window-modal dialog blocks only that
    // window. A null context gives a dialog without a parent.
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setWindowModality(Qt::WindowModal);
    Completion completion;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        // A cancel completes with an invalid QVariant, which tells it apart from an accepted list
        // of files.
        completion.complete(result == QDialog::Accepted ? QVariant(dialog->selectedFiles())
                                                        : QVariant());
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [completion] { completion.complete(); });
    dialog->open();
    const QVariant chosen = co_await completion.wait();
    // An invalid value means cancelled or destroyed; both give std::nullopt.
    if (!chosen.isValid())
        co_return std::nullopt;
    QList<PickedFile> files;
    for (const QString &path : chosen.toStringList()) {
        const QFileInfo info(path);
        PickedFile file;
        file.name = info.fileName();
        // The size is read now, at the moment of choosing, not when the file is later sent.
        file.size = info.size();
        file.path = path;
        files.append(file);
    }
    co_return files;
}
