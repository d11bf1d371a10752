/*
 * Shows one picture full-page. The constructor builds a stacked body whose first page, a progress
 * ring, stays current while _load fetches the image; _load then switches to the graphics view or
 * to the failure label. The view starts fitted to the page, and resizeEvent refits it through _fit
 * while _fitted holds. The viewport's event filter turns wheel and pinch events into scaling
 * within fixed bounds and clears _fitted, so later resizes keep the user's zoom. Dragging pans
 * through the view's hand-drag mode.
 */
#include "chat/widgets/zoomable_image_page.h"

#include "utils/avatar_image.h"
#include "utils/unawaited.h"
#include "widgets/app_bar.h"
#include "widgets/progress_ring.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {
// Bounds on the view's scale factor: from a twentieth of the picture's pixels up to eight screen
// pixels for each one.
constexpr double minimumZoom = 0.05;
constexpr double maximumZoom = 8.0;
} // namespace

ZoomableImagePage::ZoomableImagePage(const QString &url, QWidget *parent)
    : QWidget(parent),
      _body(new QStackedWidget(this)),
      _ring(new ProgressRing(Qt::white, 32)),
      _view(new QGraphicsView),
      _item(new QGraphicsPixmapItem),
      _failed(new QLabel(QString::fromUtf8("画像を表示できません")))
{
    setObjectName(QStringLiteral("ZoomableImagePage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ZoomableImagePage, #ZoomableImagePage QStackedWidget,"
                                 " #ZoomableImagePage QGraphicsView { background: black;"
                                 " border: none; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QString(), this, AppBar::Look{Qt::black, Qt::white, false}, this));
    layout->addWidget(_body, 1);

    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(_ring, 0, Qt::AlignCenter);
    // Added first, so the stack shows the ring until _load switches pages.
    _body->addWidget(loading);

    auto *scene = new QGraphicsScene(_view);
    _item->setTransformationMode(Qt::SmoothTransformation);
    scene->addItem(_item);
    _view->setObjectName(QStringLiteral("ZoomableImageView"));
    _view->setScene(scene);
    _view->setBackgroundBrush(Qt::black);
    _view->setFrameShape(QFrame::NoFrame);
    // Hand-drag still pans with the scroll bars hidden; the scene rect set in _load bounds how far
    // it goes.
    _view->setDragMode(QGraphicsView::ScrollHandDrag);
    _view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sits on the viewport because wheel and gesture events arrive there, not at the
    // view itself.
    _view->viewport()->installEventFilter(this);
    _body->addWidget(_view);

    _failed->setObjectName(QStringLiteral("ZoomableImageFailed"));
    _failed->setAlignment(Qt::AlignCenter);
    _failed->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    _body->addWidget(_failed);

    runUnawaited(_load(url));
}

double ZoomableImagePage::zoom() const
{
    // Only uniform scaling is ever applied, so the horizontal scale stands for the zoom.
    return _view->transform().m11();
}

QCoro::Task<> ZoomableImagePage::_load(QString url)
{
    // The page may be destroyed while the load is awaited, so the guard is checked before any
    // member is touched.
    QPointer<ZoomableImagePage> self(this);
    // Full size for zooming in, within the loader's bound for shown pictures.
    const OutsidePicture::Fit kept = OutsidePicture::within(OutsidePicture::shownSide);
    const AvatarImage::Picture picture =
            co_await AvatarImage::load(url, OutsidePicture::Kind::picture, kept);
    if (!self)
        co_return;
    const QPixmap &pixmap = picture.image;
    if (pixmap.isNull()) {
        // A picture refused for what it holds says why below the fixed text.
        const QString reason = OutsidePicture::shownReason(picture.why);
        if (!reason.isEmpty())
            _failed->setText(_failed->text() + QLatin1Char('\n') + reason);
        _body->setCurrentWidget(_failed);
        co_return;
    }
    _pixmap = pixmap;
    _item->setPixmap(pixmap);
    // The scene rect matches the picture, so panning stops at its edges.
    _view->scene()->setSceneRect(_item->boundingRect());
    _body->setCurrentWidget(_view);
    _fit();
}

void ZoomableImagePage::_fit()
{
    // Nothing to fit before a picture arrives, and after a zoom the user's scale is kept.
    if (_pixmap.isNull() || !_fitted)
        return;
    _view->resetTransform();
    _view->fitInView(_item, Qt::KeepAspectRatio);
}

void ZoomableImagePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _fit();
}

bool ZoomableImagePage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _view->viewport() || _pixmap.isNull())
        return QWidget::eventFilter(watched, event);
    double factor = 1.0;
    // A wheel notch of 120 gives 1.0015^120, about 1.20, so each notch zooms by roughly a fifth; a
    // notch of -120 shrinks by the inverse, about 0.84.
    if (event->type() == QEvent::Wheel)
        factor = std::pow(1.0015, static_cast<QWheelEvent *>(event)->angleDelta().y());
    else if (event->type() == QEvent::NativeGesture
             && static_cast<QNativeGestureEvent *>(event)->gestureType() == Qt::ZoomNativeGesture)
        factor = 1.0 + static_cast<QNativeGestureEvent *>(event)->value();
    else
        return QWidget::eventFilter(watched, event);
    // The product is clamped and the view is scaled by the ratio. For example, at 7.5 a factor of
    // 1.2 targets 9, which clamps to 8, so the view scales by 8/7.5, about 1.07.
    const double target = std::clamp(zoom() * factor, minimumZoom, maximumZoom);
    const double by = target / zoom();
    _fitted = false;
    _view->scale(by, by);
    // Zoom events are consumed so the view does not also scroll on them.
    return true;
}
