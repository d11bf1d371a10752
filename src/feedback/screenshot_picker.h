#pragma once

#include "utils/picked_file.h"

#include <QList>

#include <qcorotask.h>

#include <functional>

class QWidget;

// Opens the desktop's file picker for images with multiple selection and gives at most `count`
// of the picked files in the picker's order, each with its path, size and bytes. A count of 0 or
// less opens nothing; cancelling gives an empty list. Failures of the picker reach the caller.
// `context` is a widget of the window the picker belongs to.
QCoro::Task<QList<PickedFile>> pickScreenshots(int count, QWidget *context = nullptr);

// Replaces the file picker (tests); it may throw to stand for a failing picker. An empty
// function restores the desktop's picker.
void setScreenshotPicker(std::function<QList<PickedFile>()> picker);
