#pragma once

#include <QLabel>

// A one-line label that cuts a text too long for its width with "…" instead of wrapping it;
// the whole text is its tooltip while it is cut.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return _fullText; }
    bool isElided() const { return text() != _fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _elide();

    QString _fullText;
};
