#include "widgets/app_bar.h"

#include "theme/app_theme.h"
#include "widgets/elided_label.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

bool canPopPage(QWidget *context)
{
    Navigator *navigator = Navigator::of(context);
    return navigator && navigator->pageOf(context);
}

namespace {
constexpr int barHeight = 56;
constexpr int shadowHeight = 3;
// The back button's slot at the left, mirrored at the right, so the title sits in the middle.
constexpr int leadingWidth = 56;
} // namespace

AppBar::AppBar(const QString &title, QWidget *page, QWidget *parent)
    : AppBar(title, page, Look{appTheme().beige, appTheme().navy, true}, parent)
{ }

AppBar::AppBar(const QString &title, QWidget *page, const Look &look, QWidget *parent)
    : QWidget(parent),
      _page(page),
      _look(look),
      _layout(new QHBoxLayout(this)),
      _leading(new QWidget(this)),
      _title(new ElidedLabel(title, this)),
      _back(new QToolButton(this))
{
    setObjectName(QStringLiteral("AppBar"));
    setFixedHeight(barHeight + (look.shadow ? shadowHeight : 0));
    _layout->setContentsMargins(0, 0, 0, look.shadow ? shadowHeight : 0);
    _layout->setSpacing(0);

    _back->setObjectName(QStringLiteral("AppBarBack"));
    _back->setIcon(lineIcon(LineIcon::arrowBack, look.titleColor, 24));
    _back->setIconSize(QSize(24, 24));
    _back->setAccessibleName(QStringLiteral("戻る"));
    _back->setToolTip(QStringLiteral("戻る"));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFixedSize(40, 40);
    _back->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; }"));
    _back->hide();
    connect(_back, &QToolButton::clicked, this, [this] {
        if (_backAction)
            _backAction();
        else
            Navigator::popPage(_page);
    });

    _title->setObjectName(QStringLiteral("AppBarTitle"));
    // Titles name rooms and people as the hub gives them: plain text, never markup.
    _title->setProperty("role", "appBarTitle");
    _title->setAlignment(Qt::AlignCenter);
    // A long title gives way instead of widening the bar, cut at its end like the room list's
    // names.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(look.titleColor.name()));

    _leading->setMinimumWidth(leadingWidth);
    auto *leadingLayout = new QHBoxLayout(_leading);
    leadingLayout->setContentsMargins(8, 0, 0, 0);
    leadingLayout->addWidget(_back);
    leadingLayout->addStretch(1);
    _layout->addWidget(_leading);
    _layout->addWidget(_title, 1);

    auto *trailing = new QWidget(this);
    trailing->setMinimumWidth(leadingWidth);
    _actions = new QHBoxLayout(trailing);
    _actions->setContentsMargins(0, 0, 12, 0);
    _actions->setSpacing(4);
    _actions->addStretch(1);
    _layout->addWidget(trailing);
}

void AppBar::setTitle(const QString &title)
{
    _title->setFullText(title);
    _balanceEnds();
}

void AppBar::addAction(QWidget *action)
{
    _actions->addWidget(action);
    _balanceEnds();
}

void AppBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _balanceEnds();
}

void AppBar::_balanceEnds()
{
    // Both ends as wide as the wider one, so that the title stays in the middle, unless that
    // leaves the title too little room: then the leading end gives way first.
    const int trailing = _actions->parentWidget()->sizeHint().width();
    // The width of what the title shows at most (a long title from outside is measured as far
    // as a line shows it, not whole).
    const int title = _title->sizeHint().width() + 16;
    const int balanced = std::max(leadingWidth, trailing);
    const int room = width() > 0 ? width() - trailing - title : balanced;
    _leading->setMinimumWidth(std::clamp(room, leadingWidth, balanced));
}

void AppBar::setBackAction(std::function<void()> action)
{
    _backAction = std::move(action);
}

void AppBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _back->setVisible(canPopPage(_page));
}

void AppBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), barHeight), _look.background);
    if (_look.shadow) {
        QLinearGradient shade(0, barHeight, 0, barHeight + shadowHeight);
        shade.setColorAt(0, QColor(0, 0, 0, 40));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        painter.fillRect(QRect(0, barHeight, width(), shadowHeight), shade);
    }
}
