#pragma once

#include "auth/picked_avatar.h"

#include <qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// Opens the desktop's file picker for one image file and reads it. Absent when the person
// cancels, picks nothing, or the file cannot be read. Neither the size nor the format is
// checked. `context` is a widget of the window the picker belongs to.
QCoro::Task<std::optional<PickedAvatar>> pickAvatarImage(QWidget *context = nullptr);

// The picked file at `path` with its bytes; absent when it cannot be read.
std::optional<PickedAvatar> readPickedAvatar(const QString &path);

// Replaces the file picker (tests); an empty function restores the desktop's picker.
void setAvatarImagePicker(std::function<std::optional<PickedAvatar>()> picker);
