#pragma once

#include <QLabel>

// A one-line label that shows its text as plain text (never rich text, whoever wrote it) and
// cuts it with an ellipsis at its width instead of widening its parent. The whole text is its
// tool tip, up to the length one line can show (ShownText::lineBudget).
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    explicit ElidedLabel(const QString &text, QWidget *parent = nullptr);

    const QString &fullText() const { return _full; }
    void setFullText(const QString &text);
    bool isElided() const { return text() != _full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _elide();

    QString _full;
    QString _shown; // the full text, or its head and an ellipsis: what is measured and elided
};
