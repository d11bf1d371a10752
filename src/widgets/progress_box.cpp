/*
 * Builds a fixed 96-by-96 white card with a 36-point navy ProgressRing centred in it.
 */
#include "widgets/progress_box.h"

#include "theme/app_theme.h"
#include "widgets/progress_ring.h"

#include <QVBoxLayout>
#include <QWidget>

QWidget *progressBox(const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    // The rule is keyed to the box's object name, so it does not cascade into the ring.
    box->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: 16px; }").arg(name));
    box->setFixedSize(96, 96);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(new ProgressRing(appTheme().navy, 36), 0, Qt::AlignCenter);
    return box;
}
