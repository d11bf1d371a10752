/*
 * Opens a local file, or offers to save a copy of it, through the desktop unless a replacement was
 * set with setOpenerForTest or setSaveAsForTest. Each replacement lives in a function-local
 * static; an empty function means the desktop is used. offerSaveAs shows a save dialog, awaits the
 * chosen path from chosenFile, then copyTo places the copy there. A failed copy is only logged.
 */
#include "utils/local_file_actions.h"

#include "utils/debug_logger.h"
#include "utils/file_dialog_choice.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

namespace LocalFileActions {

namespace {

std::function<bool(const QString &)> &openerOverride()
{
    static std::function<bool(const QString &)> opener;
    return opener;
}

std::function<void(const QString &)> &saveAsOverride()
{
    static std::function<void(const QString &)> saveAs;
    return saveAs;
}

void copyTo(const QString &source, const QString &target)
{
    // An empty target is ignored, and so is the source itself: removing the target first would
    // delete the very file that is then copied.
    if (target.isEmpty() || QFileInfo(target) == QFileInfo(source))
        return;
    // The dialog has asked before an existing file is replaced.
    if (QFileInfo::exists(target))
        QFile::remove(target);
    // QFile::copy does not overwrite an existing file, which is why the target was removed first;
    // a failure is logged with the target's file name only.
    if (!QFile::copy(source, target))
        DebugLogger::instance().log(
                QStringLiteral("LocalFileActions.offerSaveAs: ファイルを保存できませんでした"),
                QFileInfo(target).fileName());
}

} // namespace

bool openWithDefaultApp(const QString &filePath)
{
    // A set replacement takes the desktop's place entirely, and its answer is returned as is.
    if (openerOverride())
        return openerOverride()(filePath);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(filePath));
}

QCoro::Task<> offerSaveAs(QWidget *context, QString filePath)
{
    if (saveAsOverride()) {
        saveAsOverride()(filePath);
        co_return;
    }
    const QString startIn = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Held by QPointer so that, if the dialog is destroyed while the coroutine is suspended (for
    // instance with its parent window), it reads as null rather than dangling.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setWindowTitle(QStringLiteral("ファイルを保存"));
    // Only the source's file name is kept: /tmp/x/report.pdf pre-selects report.pdf in the
    // download folder.
    dialog->selectFile(QDir(startIn).filePath(QFileInfo(filePath).fileName()));
    const QString target = co_await chosenFile(dialog);
    copyTo(filePath, target);
}

void setOpenerForTest(std::function<bool(const QString &)> opener)
{
    openerOverride() = std::move(opener);
}

void setSaveAsForTest(std::function<void(const QString &)> saveAs)
{
    saveAsOverride() = std::move(saveAs);
}

} // namespace LocalFileActions
