#pragma once

#include "utils/picked_file.h"

#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

class QLabel;
class QToolButton;

// An 80 by 80 tile of one picked screenshot: the picture decoded from its bytes (by the picture
// loader, off the window's thread: its file name shows meanwhile), or else its file name in
// small type; a round red badge with a white cross at its top-right corner asks to remove it.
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
    static QCoro::Task<> _loadPicture(QPointer<QLabel> tile, QByteArray bytes);

    QToolButton *_remove;
};
