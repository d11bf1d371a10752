#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;

// One segment: the value it stands for and its label.
struct Segment
{
    QString value;
    QString label;
};

// A single-choice row of segments, each a checkable tool button, the selected one filled; no
// check mark. Pressing a segment reports its value; which segment shows as selected is the
// owner's to set.
class SegmentedButtons : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentedButtons(const QList<Segment> &segments, QWidget *parent = nullptr);

    // Shows the segment of `value` as the selected one (none for an unknown value).
    void setSelected(const QString &value);
    const QString &selected() const;

Q_SIGNALS:
    void pressed(const QString &value);

private:
    QList<Segment> _segments;
    QButtonGroup *_group;
    QString _selected;
};
