#pragma once

#include "utils/picked_file.h"

#include <QWidget>

class QToolButton;

// An 80 by 80 tile of one picked screenshot: the picture decoded from its bytes, or else its
// file name in small type; a round red badge with a white cross at its top-right corner asks to
// remove it.
class ScreenshotThumb : public QWidget
{
    Q_OBJECT

public:
    static constexpr int side = 80;

    explicit ScreenshotThumb(const PickedFile &file, QWidget *parent = nullptr);

    QToolButton *removeBadge() const { return _remove; }

Q_SIGNALS:
    void removeRequested();

private:
    QToolButton *_remove;
};
