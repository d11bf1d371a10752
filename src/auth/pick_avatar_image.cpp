/*
 * Lets the user pick an avatar file and returns its bytes and file name. pickAvatarImage uses the
 * picker set by setAvatarImagePicker when there is one. Otherwise it opens a QFileDialog, awaits
 * the chosen path, and reads that path through readPickedAvatar.
 */
#include "auth/pick_avatar_image.h"

#include "utils/debug_logger.h"
#include "utils/file_dialog_choice.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {
std::function<std::optional<PickedAvatar>()> &pickerOverride()
{
    // Function-local static, so the override is created on first use; an empty function means the
    // desktop dialog is used.
    static std::function<std::optional<PickedAvatar>()> picker;
    return picker;
}

QString imageFilter()
{
    return QStringLiteral("画像 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.heif)");
}

} // namespace

void setAvatarImagePicker(std::function<std::optional<PickedAvatar>()> picker)
{
    pickerOverride() = std::move(picker);
}

std::optional<PickedAvatar> readPickedAvatar(const QString &path)
{
    // An empty path, such as a cancelled dialog, returns nothing without trying to open a file.
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLogger::instance().log(QStringLiteral("pickAvatarImage: 画像を読み込めませんでした"),
                                    file.errorString());
        return std::nullopt;
    }
    // The whole file is read at once, and only the file name without its folder is kept.
    return PickedAvatar(file.readAll(), QFileInfo(path).fileName());
}

QCoro::Task<std::optional<PickedAvatar>> pickAvatarImage(QWidget *context)
{
    if (pickerOverride())
        co_return pickerOverride()();
    // The dialog is parented to the top-level window of context, or has no parent; the QPointer
    // becomes null if the dialog is deleted while the path is awaited.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(imageFilter());
    dialog->setWindowTitle(QStringLiteral("画像を選択"));
    const QString path = co_await chosenFile(dialog);
    co_return readPickedAvatar(path);
}
