#include "auth/pick_avatar_image.h"

#include "utils/completion.h"
#include "utils/debug_logger.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {
std::function<std::optional<PickedAvatar>()> &pickerOverride()
{
    static std::function<std::optional<PickedAvatar>()> picker;
    return picker;
}

QString imageFilter()
{
    return QStringLiteral("画像 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif)");
}

// The dialog's result: the first selected path, or an empty text when nothing was picked.
void connectDialog(QFileDialog *dialog, const Completion &completion)
{
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        completion.complete(result == QDialog::Accepted && !files.isEmpty() ? files.first()
                                                                            : QString());
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [completion] { completion.complete(QString()); });
}
} // namespace

void setAvatarImagePicker(std::function<std::optional<PickedAvatar>()> picker)
{
    pickerOverride() = std::move(picker);
}

std::optional<PickedAvatar> readPickedAvatar(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLogger::instance().log(QStringLiteral("pickAvatarImage: 画像を読み込めませんでした"),
                                    file.errorString());
        return std::nullopt;
    }
    return PickedAvatar(file.readAll(), QFileInfo(path).fileName());
}

QCoro::Task<std::optional<PickedAvatar>> pickAvatarImage(QWidget *context)
{
    if (pickerOverride())
        co_return pickerOverride()();
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(imageFilter());
    dialog->setWindowTitle(QStringLiteral("画像を選択"));
    Completion completion;
    connectDialog(dialog, completion);
    dialog->open();
    const QString path = (co_await completion.wait()).toString();
    co_return readPickedAvatar(path);
}
