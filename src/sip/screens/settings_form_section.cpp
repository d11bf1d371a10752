/*
 * Builds the parts of the account forms. A section widget is a heading over a white card, and the
 * card's vertical layout receives rows one by one through addRow. Static helpers make indented
 * dividers, icon-and-field rows and a centred, scrolling page column. The divider indent and the
 * row layout share rowPadding and iconSize, so the lines start where the row content starts.
 */
#include "sip/screens/settings_form_section.h"

#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int rowPadding = 12;

} // namespace

QWidget *SettingsFormSection::indentedDivider()
{
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    // The indent is 12 + 20 + 12 = 44: fieldRow's left margin, its icon, and the spacing after the
    // icon.
    layout->setContentsMargins(rowPadding + SettingsFormSection::iconSize + rowPadding, 0, 0, 0);
    auto *line = new QWidget;
    line->setFixedHeight(1);
    // A plain QWidget paints a stylesheet background only with this attribute set; without it the
    // line would not show.
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: #E4DCCB;"));
    layout->addWidget(line);
    return holder;
}

SettingsFormSection::SettingsFormSection(const QString &title, QWidget *parent)
    : QWidget(parent), _rows(nullptr)
{
    setObjectName(QStringLiteral("settingsSection"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Upper-casing changes Latin letters only; Japanese titles pass through unchanged.
    auto *heading = new QLabel(title.toUpper());
    heading->setObjectName(QStringLiteral("settingsSectionTitle"));
    heading->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: bold;")
                                   .arg(appTheme().body.name()));
    heading->setContentsMargins(4, 0, 0, 0);
    layout->addWidget(heading);
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("settingsSectionCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule is scoped to the card's object name, so child widgets do not inherit the white
    // background and rounded corners.
    card->setStyleSheet(
            QStringLiteral("#settingsSectionCard { background: white; border-radius: 12px; }"));
    _rows = new QVBoxLayout(card);
    _rows->setContentsMargins(0, 4, 0, 4);
    _rows->setSpacing(0);
    layout->addWidget(card);
}

QWidget *SettingsFormSection::addRow(QWidget *row)
{
    QWidget *divider = nullptr;
    // Post-increment: the first call sees 0 and adds no divider; every later call puts a divider
    // in front of its row.
    if (_rowCount++ > 0) {
        divider = indentedDivider();
        _rows->addWidget(divider);
    }
    _rows->addWidget(row);
    return divider;
}

QWidget *SettingsFormSection::fieldRow(LineIcon icon, QWidget *field)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(rowPadding, 8, rowPadding, 8);
    layout->setSpacing(rowPadding);
    auto *mark = new QLabel;
    mark->setPixmap(lineIconPixmap(icon, QColor(0x9E, 0x9E, 0x9E), iconSize));
    mark->setFixedSize(iconSize, iconSize);
    // AlignTop keeps the icon level with the top of a field that is taller than one line.
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(field, 1);
    return row;
}

QWidget *SettingsFormSection::scrollingColumn(QWidget *column)
{
    column->setMaximumWidth(maxColumnWidth);
    // Expanding lets the column widen up to 480 px; Maximum keeps it from growing taller than its
    // content.
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("settingsColumnHolder"));
    auto *centring = new QHBoxLayout(holder);
    centring->setContentsMargins(16, 12, 16, 24);
    // The stretches share what the column cannot take beyond its width, so that it stays
    // centred.
    centring->addStretch(1);
    // For example, in a 1000 px holder, 968 px remain inside the margins. The column takes 480,
    // and the two stretches split the other 488 as 244 each.
    centring->addWidget(column, 1000, Qt::AlignTop);
    centring->addStretch(1);
    auto *scroll = new QScrollArea;
    // A resizable widget makes the holder match the viewport's width, which the centring stretches
    // need.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(holder);
    return scroll;
}
