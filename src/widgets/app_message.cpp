#include "widgets/app_message.h"

#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "widgets/app_bar.h"
#include "widgets/overlay_host.h"
#include "widgets/top_bar_marker.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int animationMs = 220;
constexpr int sideMargin = 12;
constexpr int topMargin = 8;
constexpr const char *makesRoomProperty = "tamselMakesRoomForAppMessages";

bool isTopBar(const QWidget *widget)
{
    return qobject_cast<const AppBar *>(widget) || widget->property(topBarMarkerProperty).toBool();
}

// Where a banner of that height may begin: below the bars of controls that lie across the top
// of the window as it shows now (the pages' app bars, the shell's tabs, the phone's status
// row, and any such bar the banner would reach from there), so that no back arrow, tab or
// button is hidden under it or taken by a tap on it.
int freeTop(const OverlayHost *host, int height)
{
    QList<QRect> bars;
    for (const QWidget *widget : host->findChildren<QWidget *>()) {
        if (isTopBar(widget) && widget->isVisible() && widget->height() > 0)
            bars.append(QRect(widget->mapTo(host, QPoint(0, 0)), widget->size()));
    }
    int edge = 0;
    for (bool grown = true; grown;) {
        grown = false;
        for (const QRect &bar : std::as_const(bars)) {
            // The banner placed below the edge would cover part of this bar.
            if (bar.top() < edge + topMargin + height && bar.bottom() + 1 > edge) {
                edge = bar.bottom() + 1;
                grown = true;
            }
        }
    }
    return edge + topMargin;
}

class AppMessageBanner : public QWidget
{
public:
    AppMessageBanner(OverlayHost *host, const QString &message, const AppMessageOptions &options,
                     std::chrono::milliseconds duration)
        : QWidget(host),
          _host(host),
          _onAction(options.onAction),
          _texts{message},
          _keep(options.keep),
          _hasAction(!options.actionLabel.isEmpty())
    {
        setObjectName(QStringLiteral("AppMessage"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#AppMessage { background: %1; border-radius: 12px; }"
                                     "#AppMessage QLabel { color: white; font-weight: 600; }")
                              .arg(appTheme().navy.name()));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 12, 12, 12);
        auto *text = new QLabel(message, this);
        _text = text;
        text->setObjectName(QStringLiteral("AppMessageText"));
        // Messages carry the hub's own texts: never read as markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        layout->addWidget(text, 1);
        if (options.actionLabel.isEmpty()) {
            text->setAlignment(Qt::AlignCenter);
        } else {
            auto *action = new QPushButton(options.actionLabel, this);
            action->setObjectName(QStringLiteral("AppMessageAction"));
            action->setFlat(true);
            action->setCursor(Qt::PointingHandCursor);
            action->setStyleSheet(QStringLiteral(
                    "QPushButton { background: transparent; color: white; font-weight: bold;"
                    " text-decoration: underline; padding: 4px 8px; }"));
            connect(action, &QPushButton::clicked, this, [this] {
                if (_onAction)
                    _onAction();
                hide();
            });
            layout->addWidget(action);
        }

        _opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(_opacity);
        _animation.setDuration(animationMs);
        _animation.setEasingCurve(QEasingCurve::OutCubic);
        _animation.setStartValue(0.0);
        _animation.setEndValue(1.0);
        connect(&_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { _applyProgress(value.toDouble()); });

        _timer.setSingleShot(true);
        _timer.setInterval(duration);
        // How long it stays, readable from outside (tests check the longer ones).
        setProperty("durationMs", qint64(duration.count()));
        connect(&_timer, &QTimer::timeout, this, [this] { hide(); });

        host->installEventFilter(this);
        // The bars change under a banner that stays (a tab switch, a page opened or closed): it
        // moves with them.
        _replace.setSingleShot(true);
        _replace.setInterval(0);
        connect(&_replace, &QTimer::timeout, this, [this] { _place(); });
        qApp->installEventFilter(this);
    }

    ~AppMessageBanner() override { _giveRoomBack(); }

    void appear()
    {
        _place();
        _applyProgress(0.0);
        show();
        raise();
        _animation.setDirection(QAbstractAnimation::Forward);
        _animation.start();
        _timer.start();
    }

    // Plays the appearance backwards, then removes the banner.
    void hide()
    {
        if (_hiding)
            return;
        _hiding = true;
        _timer.stop();
        connect(&_animation, &QVariantAnimation::finished, this, [this] { deleteLater(); });
        _animation.setDirection(QAbstractAnimation::Backward);
        if (_animation.state() != QAbstractAnimation::Running)
            _animation.start();
    }

    // Whether `options` joins this banner rather than replacing it.
    bool joins(const AppMessageOptions &options) const
    {
        return (_keep || options.keep) && !_hiding && !_hasAction && options.actionLabel.isEmpty();
    }

    // Shows `message` under the ones shown; the banner stays at least `duration` from now.
    void join(const QString &message, bool keep, std::chrono::milliseconds duration)
    {
        _keep = _keep || keep;
        if (!_texts.contains(message)) {
            _texts.append(message);
            _text->setText(_texts.join(QLatin1Char('\n')));
            _place();
        }
        const auto left = std::chrono::milliseconds(_timer.remainingTime());
        _timer.start(std::max(left, duration));
        setProperty("durationMs", qint64(_timer.interval()));
    }

    // Takes `message` out; the banner goes when nothing is left to show.
    void withdraw(const QString &message)
    {
        if (_hiding || !_texts.removeAll(message))
            return;
        if (_texts.isEmpty()) {
            hide();
            return;
        }
        _text->setText(_texts.join(QLatin1Char('\n')));
        _place();
    }

    // Removal without animation, when a newer banner replaces this one.
    void removeNow()
    {
        // At once: the banner that replaces this one makes room of its own.
        _removed = true;
        _giveRoomBack();
        _timer.stop();
        _animation.stop();
        QWidget::hide();
        deleteLater();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        hide();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
            if (watched == _host) {
                _place();
                break;
            }
            [[fallthrough]];
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
            if (watched->isWidgetType() && !_replace.isActive()) {
                const auto *widget = static_cast<QWidget *>(watched);
                if (_host && isTopBar(widget) && _host->isAncestorOf(widget))
                    _replace.start();
            }
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void _place()
    {
        if (!_host || _removed)
            return;
        const int width = std::max(0, _host->width() - 2 * sideMargin);
        const int forWidth = heightForWidth(width);
        const int height = forWidth > 0 ? forWidth : sizeHint().height();
        // Asked at every step of the slide: the bars may still be laying out when it starts.
        const int top = freeTop(_host, height);
        setGeometry(sideMargin, int(top - height / 2.0 * (1.0 - _progress)), width, height);
        _makeRoom(top + height + topMargin);
    }

    void _giveRoomBack()
    {
        for (const QPointer<QWidget> &content : std::as_const(_roomMade)) {
            if (content)
                content->setContentsMargins(0, 0, 0, 0);
        }
        _roomMade.clear();
    }

    // The content that makes room for banners and lies below `bottom` at its top moves down
    // as the banner comes in (and back as it goes); content hidden meanwhile takes its place
    // back.
    void _makeRoom(int bottom)
    {
        for (QWidget *content : _host->findChildren<QWidget *>()) {
            if (!content->property(makesRoomProperty).toBool())
                continue;
            int room = 0;
            if (content->isVisible()) {
                const int contentTop = content->mapTo(_host, QPoint(0, 0)).y();
                if (contentTop < bottom && contentTop + content->height() > bottom)
                    room = int((bottom - contentTop) * _progress);
            }
            if (content->contentsMargins().top() == room)
                continue;
            content->setContentsMargins(0, room, 0, 0);
            if (!_roomMade.contains(content))
                _roomMade.append(content);
        }
    }

    void _applyProgress(double progress)
    {
        _progress = progress;
        _opacity->setOpacity(progress);
        _place();
    }

    QPointer<OverlayHost> _host;
    QList<QPointer<QWidget>> _roomMade;
    std::function<void()> _onAction;
    QStringList _texts;
    QLabel *_text = nullptr;
    bool _keep = false;
    bool _hasAction = false;
    QGraphicsOpacityEffect *_opacity;
    QVariantAnimation _animation;
    QTimer _timer;
    QTimer _replace;
    double _progress = 0.0;
    bool _hiding = false;
    bool _removed = false;
};

QPointer<AppMessageBanner> &current()
{
    static QPointer<AppMessageBanner> banner;
    return banner;
}

} // namespace

void showAppMessage(QWidget *context, const QString &message, const AppMessageOptions &options)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        DebugLogger::instance().log(
                QStringLiteral("通知メッセージを表示できませんでした（Overlay が無い）: ")
                + message);
        return;
    }
    using namespace std::chrono_literals;
    const auto duration =
            options.duration.value_or(options.actionLabel.isEmpty() ? 4000ms : 8000ms);
    if (current() && current()->joins(options)) {
        current()->join(message, options.keep, duration);
        return;
    }
    if (current())
        current()->removeNow();
    auto *banner = new AppMessageBanner(host, message, options, duration);
    current() = banner;
    host->addToLayer(banner, OverlayHost::Message, false);
    banner->appear();
}

void withdrawAppMessage(const QString &message)
{
    if (current())
        current()->withdraw(message);
}

QWidget *currentAppMessage()
{
    return current();
}

void makesRoomForAppMessages(QWidget *content)
{
    content->setProperty(makesRoomProperty, true);
}
