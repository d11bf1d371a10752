#include "widgets/app_dialog.h"

#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "widgets/overlay_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The dialog's body: as tall as its content while the window has room, scrolled inside once
// the dialog is cut to the window.
class DialogBody : public QScrollArea
{
public:
    explicit DialogBody(QWidget *content)
    {
        setObjectName(QStringLiteral("AppDialogBody"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // Only a body that scrolls takes the focus, so that the keys can scroll it.
        setFocusPolicy(Qt::NoFocus);
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
            setFocusPolicy(maximum > 0 ? Qt::StrongFocus : Qt::NoFocus);
        });
    }

    // A content that grows or shrinks (a part shown or hidden) asks the dialog to fit again.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }

    QSize sizeHint() const override
    {
        return QSize(widget()->sizeHint().width(),
                     withinContentLimits(widget()->sizeHint().height()));
    }
    QSize minimumSizeHint() const override
    {
        return QSize(0, std::min(widget()->minimumSizeHint().height(), minimumVisibleHeight));
    }
    bool hasHeightForWidth() const override { return true; }
    // Room for the content also at the width it has while the scroll bar shows: a body cut
    // short once (a part that came into view was measured late) wraps its text narrower, and
    // with the height for the full width only it would keep scrolling by that wrap.
    int heightForWidth(int width) const override
    {
        const int full = widget()->heightForWidth(width);
        if (full < 0)
            return withinContentLimits(widget()->sizeHint().height());
        const int bar = verticalScrollBar()->sizeHint().width();
        const int narrow = widget()->heightForWidth(std::max(0, width - bar));
        return withinContentLimits(std::max(full, narrow));
    }

private:
    // A content with a fixed or least height (a field set to 48) has that height whatever its
    // hint says.
    int withinContentLimits(int height) const
    {
        return std::clamp(height, widget()->minimumHeight(), widget()->maximumHeight());
    }

private:
    static constexpr int minimumVisibleHeight = 48;
};

QLabel *textBody(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("AppDialogText"));
    // Dialogs name hub data (a file, a device, a number): never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", "dialogContent");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

AppDialog::AppDialog(const QString &title, const QString &text,
                     const QList<AppDialogButton> &buttons, QWidget *parent)
    : QWidget(parent)
{
    _build(title, textBody(text), buttons);
}

AppDialog::AppDialog(const QString &title, QWidget *body, const QList<AppDialogButton> &buttons,
                     QWidget *parent)
    : QWidget(parent)
{
    _build(title, body, buttons);
}

void AppDialog::_build(const QString &title, QWidget *body, const QList<AppDialogButton> &buttons)
{
    setObjectName(QStringLiteral("AppDialog"));
    setProperty("role", "dialog");
    setAttribute(Qt::WA_StyledBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 16, 12);
    layout->setSpacing(16);
    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("AppDialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("role", "dialogTitle");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(new DialogBody(body), 1);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    for (const AppDialogButton &button : buttons) {
        auto *push = new QPushButton(button.label, this);
        push->setObjectName(QStringLiteral("AppDialogButton"));
        push->setFlat(!button.filled);
        push->setCursor(Qt::PointingHandCursor);
        const QString colour = (button.destructive ? appTheme().red : appTheme().navy).name();
        if (button.filled)
            push->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white;"
                                               " border: none; border-radius: 8px;"
                                               " padding: 8px 16px; font-weight: bold; }")
                                        .arg(colour));
        else
            push->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1;"
                                               " padding: 8px 12px; }")
                                        .arg(colour));
        const QVariant result = button.result;
        const std::function<QVariant()> resultOf = button.resultOf;
        const std::function<bool()> acceptsPress = button.acceptsPress;
        connect(push, &QPushButton::clicked, this, [this, result, resultOf, acceptsPress] {
            if (acceptsPress && !acceptsPress())
                return;
            OverlayHost::closeModal(this, resultOf ? resultOf() : result);
        });
        row->addWidget(push);
    }
    layout->addLayout(row);
}

QCoro::Task<QVariant> AppDialog::ask(QWidget *context, AppDialog *dialog)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        DebugLogger::instance().log(
                QStringLiteral("AppDialog: ダイアログを表示できませんでした（Overlay が無い）"));
        delete dialog;
        co_return QVariant();
    }
    co_return co_await host->showDialog(dialog);
}
