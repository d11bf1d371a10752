#pragma once

#include <QString>

class QWidget;

// A white rounded box holding a centred spinner, named `name`: the content of a modal progress
// dialog that a click beside it does not close.
QWidget *progressBox(const QString &name);
