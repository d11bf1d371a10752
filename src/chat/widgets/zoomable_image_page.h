#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

class QGraphicsPixmapItem;
class QGraphicsView;
class QLabel;
class QStackedWidget;
class ProgressRing;

// A full page that shows one hub image on black: fitted into the page at first, zoomed with the
// wheel (or pinch) and moved by dragging. An image that cannot be loaded gives the white text
// "画像を表示できません". Pushed on a navigator; its back button closes it.
class ZoomableImagePage : public QWidget
{
    Q_OBJECT

public:
    // `url` is loaded with the hub's image headers (the token only for hub URLs).
    explicit ZoomableImagePage(const QString &url, QWidget *parent = nullptr);

    bool isLoaded() const { return !_pixmap.isNull(); }
    // The current zoom: 1 shows the picture's pixels one to one.
    double zoom() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> _load(QString url);
    void _fit();

    QStackedWidget *_body;
    ProgressRing *_ring;
    QGraphicsView *_view;
    QGraphicsPixmapItem *_item;
    QLabel *_failed;
    QPixmap _pixmap;
    bool _fitted = true; // follows the page's size until the user zooms
};
