/*
 * Builds a bare bottom-sheet widget, white with rounded top corners and a 40×4 grey handle centred
 * at the top, and hands back its column layout through `layout`, which must not be null.
 */
#include "chat/widgets/bottom_sheet_frame.h"

#include <QVBoxLayout>
#include <QWidget>

QWidget *bottomSheetFrame(const QString &name, QVBoxLayout **layout)
{
    auto *sheet = new QWidget;
    sheet->setObjectName(name);
    sheet->setAttribute(Qt::WA_StyledBackground);
    // The rule is scoped by object name, so it styles the sheet alone and not the widgets placed
    // in it.
    sheet->setStyleSheet(QStringLiteral("#%1 { background: white; border-top-left-radius: 16px;"
                                        " border-top-right-radius: 16px; }")
                                 .arg(name));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 10, 16, 16);
    column->setSpacing(8);
    auto *handle = new QWidget(sheet);
    handle->setObjectName(QStringLiteral("sheetHandle"));
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setStyleSheet(QStringLiteral("background: #D0D0D0; border-radius: 2px;"));
    handle->setFixedSize(40, 4);
    column->addWidget(handle, 0, Qt::AlignHCenter);
    *layout = column;
    return sheet;
}
