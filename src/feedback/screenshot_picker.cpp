#include "feedback/screenshot_picker.h"

#include "utils/completion.h"
#include "utils/debug_logger.h"
#include "utils/worker_task.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace {
std::function<QList<PickedFile>()> &pickerOverride()
{
    static std::function<QList<PickedFile>()> picker;
    return picker;
}

QString imageFilter()
{
    return QStringLiteral("画像 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif)");
}

// The dialog's result: the selected paths, or none when the person cancelled.
void connectDialog(QFileDialog *dialog, const Completion &completion)
{
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        completion.complete(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed,
                     [completion] { completion.complete(QStringList()); });
}

// The file with its bytes when it can be read now; its path stays for the upload either way.
PickedFile pickedFileAt(const QString &path)
{
    const QFileInfo info(path);
    PickedFile file{info.fileName(), info.size(), path, std::nullopt};
    QFile reader(path);
    if (reader.open(QIODevice::ReadOnly))
        file.bytes = reader.readAll();
    return file;
}

QFileDialog *imageDialog(QWidget *context)
{
    auto *dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(imageFilter());
    dialog->setWindowTitle(QStringLiteral("画像を選択"));
    return dialog;
}

void logPicked(qsizetype count)
{
    DebugLogger::instance().log(QStringLiteral("screenshot-picker: QFileDialog で ")
                                + QString::number(count)
                                + QStringLiteral(" 枚選択（デスクトップ）"));
}

QCoro::Task<QList<PickedFile>> pickWithDialog(QWidget *context)
{
    QPointer<QFileDialog> dialog = imageDialog(context);
    Completion completion;
    connectDialog(dialog, completion);
    dialog->open();
    const QStringList paths = (co_await completion.wait()).toStringList();
    // Reading the files, each up to many megabytes, is for a worker thread; the window goes on
    // meanwhile. (The work is a named local: a temporary made in the awaited expression is
    // destroyed twice by this compiler.)
    std::function<QList<PickedFile>()> read = [paths] {
        QList<PickedFile> files;
        for (const QString &path : paths)
            files.append(pickedFileAt(path));
        return files;
    };
    QList<PickedFile> files =
            co_await onWorker<QList<PickedFile>>(*QThreadPool::globalInstance(), std::move(read));
    co_return files;
}
} // namespace

void setScreenshotPicker(std::function<QList<PickedFile>()> picker)
{
    pickerOverride() = std::move(picker);
}

QCoro::Task<QList<PickedFile>> pickScreenshots(int count, QWidget *context)
{
    if (count <= 0)
        co_return QList<PickedFile>();
    QList<PickedFile> picked;
    if (pickerOverride())
        picked = pickerOverride()();
    else
        picked = co_await pickWithDialog(context);
    if (picked.isEmpty())
        co_return picked;
    picked = picked.mid(0, count);
    logPicked(picked.size());
    co_return picked;
}
