#pragma once

#include <QTime>

#include <qcorotask.h>

#include <optional>

class QWidget;

// Asks for a time of day in an in-window dialog (hours and minutes on the 24-hour clock),
// starting at `initial`. Absent when the person cancels or closes the dialog.
QCoro::Task<std::optional<QTime>> pickTimeOfDay(QWidget *context, QTime initial);
