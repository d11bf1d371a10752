#pragma once

#include "utils/picked_file.h"

#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

class QFileDialog;
class QWidget;

// Opens the dialog (window-modal, without blocking) and completes with the first file chosen,
// or an empty text when it was cancelled or went away. The dialog deletes itself afterwards.
QCoro::Task<QString> chosenFile(QFileDialog *dialog);

// Opens a window-modal dialog for several files of any type and completes with them (name,
// size and path each), in the order chosen; absent when it was cancelled or went away.
QCoro::Task<std::optional<QList<PickedFile>>> chooseFilesToSend(QWidget *context);
