#pragma once

#include <QString>

class QVBoxLayout;
class QWidget;

// The white body of a bottom sheet with curved upper corners and a short grey handle bar at its
// top, named `name`; its layout takes the sheet's content below the handle.
QWidget *bottomSheetFrame(const QString &name, QVBoxLayout **layout);
