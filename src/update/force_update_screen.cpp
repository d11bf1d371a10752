/*
 * Builds and shows the blocking notice for a forced update: a centred column holding an icon, a
 * title, a message, the latest version when known and an update button when a link exists.
 * present() finds the overlay host of the context window, adds the screen to its dialog layer,
 * disables the navigator below and gives the screen focus. The destructor enables that navigator
 * again. The key and mouse handlers accept every event, so input does not pass through to what
 * lies below, and the button opens the status's update URL.
 */
#include "update/force_update_screen.h"

#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/open_external_url.h"
#include "variant/app_variant.h"
#include "widgets/centred_label.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

ForceUpdateScreen::ForceUpdateScreen(const AppVersionStatus &status, QWidget *parent)
    : QWidget(parent), _status(status)
{
    setObjectName(QStringLiteral("ForceUpdateScreen"));
    // Mouse events that this widget does not handle stay here instead of travelling on to the
    // parent widgets.
    setAttribute(Qt::WA_NoMousePropagation);
    // Strong focus lets the screen hold keyboard focus, so keyPressEvent receives the keys.
    setFocusPolicy(Qt::StrongFocus);
    const AppTheme &theme = appTheme();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    // Together with the stretch added at the end, this keeps the content vertically centred.
    layout->addStretch(1);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("ForceUpdateIcon"));
    icon->setPixmap(lineIconPixmap(LineIcon::systemUpdate, theme.navy, 64));
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    const auto addText = [&](const QString &text, const QString &name, const QString &style) {
        layout->addWidget(centredLabel(text, name, style, this));
    };
    addText(QStringLiteral("アップデートが必要です"), QStringLiteral("ForceUpdateTitle"),
            QStringLiteral("color: %1; font-size: 22px; font-weight: bold;")
                    .arg(theme.navy.name()));
    addText(AppVariant::displayName()
                    + QStringLiteral(" を最新バージョンに更新してください。お使い"
                                     "のバージョンではご利用いただけません。"),
            QStringLiteral("ForceUpdateMessage"), QStringLiteral("font-size: 14px;"));
    // An absent or empty latest version shows no version line.
    if (status.latestVersion() && !status.latestVersion()->isEmpty())
        addText(QStringLiteral("最新バージョン: ") + *status.latestVersion(),
                QStringLiteral("ForceUpdateLatest"),
                QStringLiteral("font-size: 13px; color: grey;"));

    // Without a store or download link there is no button, and the screen then offers no way
    // forward.
    if (status.updateUrl()) {
        auto *button = new QPushButton(QStringLiteral("更新する"), this);
        button->setObjectName(QStringLiteral("ForceUpdateButton"));
        button->setIcon(lineIcon(LineIcon::openInNew, Qt::white, 16));
        button->setMinimumHeight(48);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, &ForceUpdateScreen::_openUpdateUrl);
        layout->addSpacing(8);
        layout->addWidget(button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

ForceUpdateScreen::~ForceUpdateScreen()
{
    // The QPointer reads null once the navigator has been destroyed, so only pages that still
    // exist are enabled again.
    if (_disabledPages)
        _disabledPages->setEnabled(true);
}

ForceUpdateScreen *ForceUpdateScreen::present(QWidget *context, const AppVersionStatus &status)
{
    OverlayHost *host = OverlayHost::of(context);
    // Without a host no screen is created and the caller gets nullptr.
    if (!host) {
        DebugLogger::instance().log(QStringLiteral("ForceUpdateScreen: 表示先のウィンドウが無い"));
        return nullptr;
    }
    auto *screen = new ForceUpdateScreen(status);
    host->addToLayer(screen, OverlayHost::Dialogs, true);
    // Keys must not reach the pages below either.
    if (Navigator *pages = host->navigator()) {
        pages->setEnabled(false);
        // Remembered so that the destructor enables this same navigator again.
        screen->_disabledPages = pages;
    }
    // Focus goes to the screen so that key presses reach keyPressEvent and not a widget elsewhere
    // in the window.
    screen->setFocus();
    return screen;
}

void ForceUpdateScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape, Back and every other key end here: there is nothing to go back to.
    event->accept();
}

void ForceUpdateScreen::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from propagating to the parent widgets. The button is a child,
    // so it still receives its own clicks.
    event->accept();
}

void ForceUpdateScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The theme background fills the whole rect, so the pages underneath are fully covered.
    painter.fillRect(rect(), appTheme().beige);
}

void ForceUpdateScreen::_openUpdateUrl()
{
    // The link is read again when the button is clicked; the button is created only when a link
    // was present.
    const auto url = _status.updateUrl();
    if (!url)
        return;
    // A false return and a thrown exception are both only logged, and the screen stays up in
    // either case.
    try {
        if (!openExternalUrl(*url))
            DebugLogger::instance().log(
                    QStringLiteral("ForceUpdateScreen: 更新 URL を開けなかった url=") + *url);
    } catch (...) {
        DebugLogger::instance().log(QStringLiteral("ForceUpdateScreen: 更新 URL の起動に失敗 url=")
                                            + *url,
                                    errorText(std::current_exception()));
    }
}
