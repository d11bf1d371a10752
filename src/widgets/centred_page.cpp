/*
 * Wraps one widget in a new parentless page, where equal stretches above and below centre it
 * vertically.
 */
#include "widgets/centred_page.h"

#include <QVBoxLayout>
#include <QWidget>

QWidget *centredPage(QWidget *content)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}
