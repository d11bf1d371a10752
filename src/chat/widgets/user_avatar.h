#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

// The first character of `name` as the initial of an avatar: one whole code point, so that a
// name starting with an emoji or a rare kanji (a surrogate pair) gives a whole glyph; `fallback`
// for an empty name.
QString avatarInitial(const QString &name, const QString &fallback);
// A disc of `background` filling `circle`, with `initial` centred on it in bold `foreground`
// at `pixelSize` (none drawn when empty).
void paintInitialDisc(QPainter &painter, const QRectF &circle, const QString &initial,
                      const QColor &background, const QColor &foreground, qreal pixelSize);
// `image` cropped to fill `circle` and clipped to it.
void paintCircledImage(QPainter &painter, const QRectF &circle, const QPixmap &image);

// A person's round picture: the image at the avatar URL, cropped to fill the circle, or the
// first character of the name on a disc of the given colours when there is no URL or the image
// cannot be loaded (a picture refused for what it holds says why in its tooltip). While the
// image loads the space stays empty. The caller picks the colours.
class UserAvatar : public QWidget
{
    Q_OBJECT

public:
    enum class Shows { initial, image, nothing };

    UserAvatar(const QString &name, const std::optional<QString> &avatarUrl, qreal radius,
               const QColor &background, const QColor &foreground, QWidget *parent = nullptr);

    // The name's first character, or "?" for an empty name.
    QString initial() const { return _initial; }
    // The size of the initial: 0.66 of the radius.
    qreal initialPixelSize() const { return 0.66 * _radius; }
    // The image's box: the circle's diameter both ways.
    QSizeF imageSize() const { return QSizeF(2 * _radius, 2 * _radius); }
    QString avatarUrl() const { return _url; }
    // What a paint shows now.
    Shows shows() const;
    // The tooltip as shown: the one set, and why the picture was refused when it was.
    QString toolTipText() const;

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _onImageFinished(const QString &url);

    QString _initial;
    QString _url;
    qreal _radius;
    QColor _background;
    QColor _foreground;
};
