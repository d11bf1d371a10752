/*
 * Lays the segments out as equal-width checkable tool buttons in one row with no spacing, the ends
 * rounded through an "edge" property that the style sheet matches. The group is not exclusive, and
 * no click keeps its own check: each click puts the row back to _selected and then reports the
 * value, so only setSelected changes what shows as selected.
 */
#include "widgets/segmented_buttons.h"

#include "theme/app_theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace {
// The faded navy is the same colour at 35% alpha, given in #AARRGGBB form for disabled text,
// borders and fill.
QString segmentStyle()
{
    const AppTheme &theme = appTheme();
    QColor faded = theme.navy;
    faded.setAlphaF(0.35);
    return QStringLiteral("QToolButton { background: white; color: %1; border: 1px solid %1;"
                          " padding: 7px 10px; }"
                          "QToolButton:checked { background: %1; color: white; }"
                          "QToolButton:disabled { color: %2; border-color: %2; }"
                          "QToolButton:checked:disabled { background: %2; color: white; }"
                          "QToolButton[edge=\"first\"] { border-top-left-radius: 16px;"
                          " border-bottom-left-radius: 16px; }"
                          "QToolButton[edge=\"last\"] { border-top-right-radius: 16px;"
                          " border-bottom-right-radius: 16px; }")
            .arg(theme.navy.name(), faded.name(QColor::HexArgb));
}
} // namespace

SegmentedButtons::SegmentedButtons(const QList<Segment> &segments, QWidget *parent)
    : QWidget(parent), _segments(segments), _group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("SegmentedButtons"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _group->setExclusive(false);
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("segment_") + segments[i].value);
        button->setText(segments[i].label);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        if (i == 0)
            button->setProperty("edge", QStringLiteral("first"));
        if (i == segments.size() - 1)
            button->setProperty("edge", QStringLiteral("last"));
        button->setStyleSheet(segmentStyle());
        // The id is the index in _segments; the click handler and setSelected pair buttons and
        // values by it.
        _group->addButton(button, i);
        row->addWidget(button, 1);
    }
    // The owner decides what shows as selected: a press only reports.
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) {
        // The click has already flipped this button's check. Undoing it before the signal means a
        // handler that calls setSelected has the last word.
        setSelected(_selected);
        Q_EMIT pressed(_segments.value(id).value);
    });
}

void SegmentedButtons::setSelected(const QString &value)
{
    _selected = value;
    // A value that matches no segment leaves every button unchecked.
    for (int i = 0; i < _segments.size(); ++i)
        _group->button(i)->setChecked(_segments[i].value == value);
}

const QString &SegmentedButtons::selected() const
{
    return _selected;
}
