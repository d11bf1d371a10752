#pragma once

#include <QString>

#include <qcorotask.h>

#include <functional>

class QWidget;

// What the desktop does with a downloaded file: open it with its default application, or, in
// place of a share sheet (none on Linux), offer to save a copy where the user chooses.
namespace LocalFileActions {

// Hands the file to the desktop's default application; whether the desktop accepted it.
bool openWithDefaultApp(const QString &filePath);
// A save-as dialog over the window of `context`, starting in the user's download folder with
// the file's name; the chosen place gets a copy. Completes when the dialog closes. Failures
// are logged only.
QCoro::Task<> offerSaveAs(QWidget *context, QString filePath);

// Replace the desktop (tests); an empty function restores it.
void setOpenerForTest(std::function<bool(const QString &filePath)> opener);
void setSaveAsForTest(std::function<void(const QString &filePath)> saveAs);

} // namespace LocalFileActions
