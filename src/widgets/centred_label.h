#pragma once

#include <QString>

class QLabel;
class QWidget;

// A centred, word-wrapped text label with an object name and a style sheet of its own.
QLabel *centredLabel(const QString &text, const QString &name, const QString &style,
                     QWidget *parent);
