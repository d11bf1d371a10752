/*
 * Builds a fixed 80 by 80 tile for one picked file. Until the picture is decoded, a label on the
 * tile shows the file name in up to three lines; a round badge at the top-right corner re-emits
 * its click as removeRequested. The decode starts unawaited from the constructor and reaches the
 * label only through a QPointer, so a tile destroyed before decoding ends drops the result. The
 * "fileName" property on the tile and the "picture" property on the label expose this state.
 */
#include "feedback/screenshot_thumb.h"

#include "theme/app_theme.h"
#include "utils/outside_picture.h"
#include "utils/unawaited.h"
#include "widgets/line_icon.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

namespace {
// The badge sits 2 px in from the top and right edges: its x is 80 - 22 - 2 = 56.
constexpr int badgeSide = 22;
constexpr int tileSide = ScreenshotThumb::side;

// The picture, decoded just covering the tile, cut to fill it.
QPixmap centred(const QImage &covering)
{
    // Cuts a tileSide square from the middle. For a 120 by 80 picture that is x = 20, y = 0.
    // Intersecting with the image keeps a smaller side inside it: for a width of 60, x = -10 is
    // clipped to 0..59.
    const QRect centre((covering.width() - tileSide) / 2, (covering.height() - tileSide) / 2,
                       tileSide, tileSide);
    return QPixmap::fromImage(covering.copy(centre.intersected(covering.rect())));
}

// The file name, centred, at most three lines, the last cut with an ellipsis.
QString threeLines(const QString &name, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString rest = name;
    while (!rest.isEmpty() && lines.size() < 3) {
        // Shrinks the prefix from the whole rest until it fits the width. At one character it
        // stops, so a single glyph wider than the width still makes a line and the loop always
        // advances.
        qsizetype length = rest.size();
        while (length > 1 && metrics.horizontalAdvance(rest.left(length)) > width)
            --length;
        // On the third line, text that still does not fit is elided as a whole rather than cut, so
        // nothing past three lines is dropped silently.
        if (lines.size() == 2 && length < rest.size()) {
            lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(rest.left(length));
        rest = rest.mid(length);
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

ScreenshotThumb::ScreenshotThumb(const PickedFile &file, QWidget *parent)
    : QWidget(parent), _remove(new QToolButton(this))
{
    setObjectName(QStringLiteral("screenshotThumb"));
    setProperty("fileName", file.name);
    setFixedSize(side, side);

    auto *tile = new QLabel(this);
    tile->setObjectName(QStringLiteral("screenshotTile"));
    tile->setGeometry(0, 0, side, side);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: #ECECEC; border-radius: 8px; color: %1;"
                                       " font-size: 8pt; padding: 16px 4px 4px 4px;")
                                .arg(appTheme().body.name()));
    // The name shows until the picture is decoded, and stays when it cannot be.
    tile->setTextFormat(Qt::PlainText);
    // 70 px stays inside the 80 px tile less the 4 px left and right padding of the style sheet.
    tile->setText(threeLines(file.name, tile->fontMetrics(), side - 10));
    // Without bytes nothing is decoded and the tile keeps the name.
    if (file.bytes)
        runUnawaited(_loadPicture(tile, *file.bytes));

    _remove->setObjectName(QStringLiteral("screenshotRemove"));
    _remove->setToolTip(QStringLiteral("画像を削除"));
    _remove->setCursor(Qt::PointingHandCursor);
    _remove->setIcon(lineIcon(LineIcon::close, Qt::white, 12));
    _remove->setIconSize(QSize(12, 12));
    _remove->setGeometry(side - badgeSide - 2, 2, badgeSide, badgeSide);
    _remove->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none;"
                                          " border-radius: %2px; }"
                                          "QToolButton:disabled { background: #BDBDBD; }")
                                   .arg(appTheme().red.name())
                                   .arg(badgeSide / 2));
    // The badge is created before the label, so without raise the label would stack over it and
    // take its clicks.
    _remove->raise();
    connect(_remove, &QToolButton::clicked, this, &ScreenshotThumb::removeRequested);
}

// Takes the label as a QPointer and the bytes by value, since the coroutine outlives the
// constructor's frame and possibly the tile.
QCoro::Task<> ScreenshotThumb::_loadPicture(QPointer<QLabel> tile, QByteArray bytes)
{
    const OutsidePicture::Fit covering = OutsidePicture::covering(QSize(tileSide, tileSide));
    const QImage picture = co_await OutsidePicture::load(bytes, OutsidePicture::shown, covering);
    // A null picture means the bytes could not be decoded, and the name stays.
    if (!tile || picture.isNull())
        co_return;
    tile->setText(QString());
    tile->setPixmap(centred(picture));
    tile->setProperty("picture", true);
}
