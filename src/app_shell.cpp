/*
 * Lays out the home screen as the variant's display name above a placeholder that takes the
 * remaining height, and signals once, on the first paint.
 */
#include "app_shell.h"

#include "app_variant.h"

#include <QLabel>
#include <QVBoxLayout>

AppShell::AppShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AppShell"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(AppVariant::displayName(), this);
    title->setProperty("role", "appBarTitle");
    title->setAlignment(Qt::AlignHCenter);
    auto *placeholder = new QLabel(QStringLiteral("SipHomeScreen"), this);
    placeholder->setObjectName(QStringLiteral("SipHomeScreenPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(placeholder, 1);
}

void AppShell::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Only the first paint emits firstFramePainted; later repaints leave _painted set and emit
    // nothing.
    if (!_painted) {
        _painted = true;
        Q_EMIT firstFramePainted();
    }
}
