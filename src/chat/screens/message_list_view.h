#pragma once

#include <QListView>
#include <QPointer>

#include <chrono>

class MessageListModel;
class ProgressRing;
class QPropertyAnimation;

// The conversation's message list: one row per message of the model, laid out from the rows'
// measured heights and painted only where in sight, with 12 points of space above the first row
// and below the last, and a spinner row above them all while an older page loads. What one row
// looks like is the row delegate's.
//
// Offsets are in points from the top of the list. A list scrolled to its end stays there while
// its rows or its width change, until the reader scrolls away.
class MessageListView : public QListView
{
    Q_OBJECT

public:
    static constexpr int edgeSpace = 12;
    static constexpr int spinnerRowHeight = 40;

    // The first row in sight and where its content begins, in the viewport.
    struct Anchor
    {
        int row = -1;
        int top = 0;
    };

    explicit MessageListView(MessageListModel *model, QWidget *parent = nullptr);

    MessageListModel *messageModel() const { return _model; }
    // The painter of one row, given the row's own rect (the list's ends and the spinner row
    // are the view's). The view takes it over.
    void setRowDelegate(QAbstractItemDelegate *delegate);
    QAbstractItemDelegate *rowDelegate() const { return _rowDelegate; }

    void setLoadingMore(bool loading);
    bool isLoadingMore() const { return _loadingMore; }

    int offset() const;
    // These lay out the rows that changed first.
    int maxOffset();
    int distanceToEnd();
    void jumpToEnd();
    void animateToEnd(std::chrono::milliseconds duration);
    bool isAnimating() const;

    Anchor anchor();
    // Scrolls so that the anchored row, with `inserted` rows put before it since, stands where
    // it stood.
    void restoreAnchor(const Anchor &anchor, int inserted);
    // Where row `row` is painted (its content, without the list's ends), in the viewport.
    QRect rowRect(int row);

Q_SIGNALS:
    // The offset changed, or the reader tried to scroll past the top.
    void scrolled();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;

private:
    class EdgeDelegate;

    // The space the view adds above and below row `row`.
    int _spaceAbove(int row) const;
    int _spaceBelow(int row) const;
    void _onValueChanged(int value);
    void _placeSpinner();

    MessageListModel *_model;
    EdgeDelegate *_edgeDelegate;
    QAbstractItemDelegate *_rowDelegate = nullptr;
    ProgressRing *_spinner;
    QPointer<QPropertyAnimation> _animation;
    bool _loadingMore = false;
    bool _pinnedToEnd = true;
};
