#pragma once

#include <qcorotask.h>

class QWidget;

// The notice that the organisation's call credit is used up, over the window of `context`;
// completes when it is closed.
QCoro::Task<> showCreditOverDialog(QWidget *context);
