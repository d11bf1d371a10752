/*
 * Builds a named, styled QLabel that shows its text literally (never as rich text), centred and
 * wrapped over lines.
 */
#include "widgets/centred_label.h"

#include <QLabel>

QLabel *centredLabel(const QString &text, const QString &name, const QString &style,
                     QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}
