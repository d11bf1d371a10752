#pragma once

#include <QString>

#include <qcorotask.h>

class QFileDialog;

// Opens the dialog (window-modal, without blocking) and completes with the first file chosen,
// or an empty text when it was cancelled or went away. The dialog deletes itself afterwards.
QCoro::Task<QString> chosenFile(QFileDialog *dialog);
