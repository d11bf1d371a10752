#pragma once

#include <QDate>

#include <qcorotask.h>

#include <optional>

class QWidget;

// Asks for a day on a calendar in an in-window dialog, starting at `initial` and offering the
// days from `first` to `last`. Absent when the person cancels or closes the dialog.
QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first,
                                           QDate last);
