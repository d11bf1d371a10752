#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>

#include <array>

// A word-wrapped label that remembers its height for the last few widths it was asked about,
// until what it lays out changes (its text, font, margins, indent, alignment, format, wrapping,
// frame or direction). QLabel lays its whole text out again at every such question, and the
// box layouts ask each label several times per resize (its height and its least height, for
// each layout it is nested in): with a few hundred letters in each label that is most of a
// page's layout time. What it shows and how tall it is are QLabel's own. For texts, not pictures.
class WrappedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit WrappedLabel(QWidget *parent = nullptr);
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

private:
    // What QLabel's height for a width depends on.
    struct Look
    {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int alignment = 0;
        int format = 0;
        bool wordWrap = false;
        int frameWidth = 0;
        int direction = 0;

        bool operator==(const Look &) const = default;
    };

    Look _look() const;

    // The heights measured for _measured, as (width, height); a width of -1 is no entry.
    mutable Look _measured;
    mutable std::array<QSize, 4> _heights;
    mutable std::size_t _next = 0;
};
