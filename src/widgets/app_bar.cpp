#include "widgets/app_bar.h"

#include "theme/app_theme.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

bool canPopPage(QWidget *context)
{
    Navigator *navigator = Navigator::of(context);
    return navigator && navigator->pageOf(context);
}

namespace {
constexpr int barHeight = 56;
constexpr int shadowHeight = 3;
} // namespace

AppBar::AppBar(const QString &title, QWidget *page, QWidget *parent)
    : AppBar(title, page, Look{appTheme().beige, appTheme().navy, true}, parent)
{ }

AppBar::AppBar(const QString &title, QWidget *page, const Look &look, QWidget *parent)
    : QWidget(parent),
      _page(page),
      _look(look),
      _layout(new QHBoxLayout(this)),
      _title(new QLabel(title, this)),
      _back(new QToolButton(this))
{
    setObjectName(QStringLiteral("AppBar"));
    setFixedHeight(barHeight + (look.shadow ? shadowHeight : 0));
    _layout->setContentsMargins(4, 0, 16, look.shadow ? shadowHeight : 0);
    _layout->setSpacing(4);

    _back->setObjectName(QStringLiteral("AppBarBack"));
    _back->setText(QStringLiteral("‹"));
    _back->setAccessibleName(QStringLiteral("戻る"));
    _back->setAutoRaise(true);
    _back->setCursor(Qt::PointingHandCursor);
    _back->setFixedSize(40, 40);
    _back->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 28px; border: none; }")
                                 .arg(look.titleColor.name()));
    _back->hide();
    connect(_back, &QToolButton::clicked, this, [this] {
        if (_backAction)
            _backAction();
        else
            Navigator::popPage(_page);
    });

    _title->setObjectName(QStringLiteral("AppBarTitle"));
    _title->setProperty("role", "appBarTitle");
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(look.titleColor.name()));

    _layout->addWidget(_back);
    _layout->addSpacing(8);
    _layout->addWidget(_title, 1);
}

void AppBar::setTitle(const QString &title)
{
    _title->setText(title);
}

void AppBar::addAction(QWidget *action)
{
    action->setParent(this);
    _layout->addWidget(action);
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
