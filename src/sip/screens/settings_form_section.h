#pragma once

#include "widgets/line_icon.h"

#include <QWidget>

class QVBoxLayout;

// One titled part of the account forms: the title upper-cased in small bold grey above a white
// card that holds its rows, rows apart by thin lines indented past their icons.
class SettingsFormSection : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsFormSection(const QString &title, QWidget *parent = nullptr);

    // Adds a row; from the second row on, a divider goes before it. Answers that divider (null
    // for the first row), for a row that may be hidden.
    QWidget *addRow(QWidget *row);
    // A thin line indented past the rows' icons.
    static QWidget *indentedDivider();
    // A row of an icon and a field (or any widget) beside it.
    static QWidget *fieldRow(LineIcon icon, QWidget *field);
    // The centred column of a form page, at most 480 wide, inside a scroll area.
    static QWidget *scrollingColumn(QWidget *column);

    static constexpr int iconSize = 20;
    static constexpr int maxColumnWidth = 480;

private:
    QVBoxLayout *_rows;
    int _rowCount = 0;
};
