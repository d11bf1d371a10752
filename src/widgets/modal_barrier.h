#pragma once

#include "utils/completion.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

// The dimmed layer of an open dialog or bottom sheet, over the whole window, holding its
// content. While it is open it has the keys and the clicks: the keyboard focus moves into the
// content when it opens, Tab and Shift+Tab go round inside it, the layer behind takes no keys,
// shortcuts or clicks, and the focus returns where it was when it closes. A dismissible one
// closes without a result on Escape or a click beside its content.
class ModalBarrier : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { dialog, sheet };

    ModalBarrier(QWidget *content, Kind kind, bool dismissible, QWidget *parent);
    ~ModalBarrier() override;

    const Completion &completion() const { return _completion; }
    QWidget *content() const { return _content; }
    bool isDismissible() const { return _dismissible; }
    bool isClosing() const { return _closing; }

    // Answers `result` to whoever waits, and gives the focus back.
    void close(const QVariant &result = QVariant());
    // Gives the focus to the first widget inside that takes it by Tab, or to the barrier.
    void takeFocus();

    // Where a dialog's box may lie: this far from the window's left and right, top and bottom
    // edges, between these widths.
    static constexpr int dialogSideInset = 40;
    static constexpr int dialogTopInset = 24;
    static constexpr int dialogMinWidth = 280;
    static constexpr int dialogMaxWidth = 560;

protected:
    bool event(QEvent *event) override;
    // A content that grows or shrinks (a part shown or hidden) is placed again.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void _place();
    QList<QWidget *> _tabChain() const;

    QPointer<QWidget> _content;
    Kind _kind;
    bool _dismissible;
    bool _closing = false;
    QPointer<QWidget> _returnFocus;
    Completion _completion;
};
