#pragma once

#include "utils/decode_queue.h"
#include "utils/outside_picture.h"

#include <QCache>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <qcorotask.h>

#include <memory>

// The pictures of chat avatars, room icons and message pictures, loaded once per URL and kept
// for the views that paint them. Only URLs that the hub image rule accepts are requested (http
// or https on any host; a file: or any other URL is never read), and the login goes only to hub
// URLs. A picture refused for what it holds is not asked for again in the run; one that fails to
// arrive is not asked for again for a minute; a changed room icon has a new URL, so it loads at
// once. A picture asked for by a paint is on screen, and decodes before those that are not.
class AvatarImageCache : public QObject
{
    Q_OBJECT

public:
    enum class State { none, loading, loaded, failed };

    static AvatarImageCache &instance();

    // The picture at `url` once it is loaded, for a view that paints it now; a null pixmap while
    // it loads, after a failure, and for a URL that is refused. Asking for a picture that is
    // neither loaded, loading nor failed starts loading it, as a picture of `kind`.
    QPixmap image(const QString &url, OutsidePicture::Kind kind = OutsidePicture::Kind::avatar);
    // Starts loading it for a view not painted yet, behind what is on screen.
    void prefetch(const QString &url, OutsidePicture::Kind kind = OutsidePicture::Kind::avatar);
    State state(const QString &url) const;
    // Why the picture at `url` was refused; none while it is not.
    OutsidePicture::Why refusal(const QString &url) const;
    // Forgets every picture and failure (tests).
    void clear();

Q_SIGNALS:
    // The picture at `url` has loaded or failed to load.
    void finished(const QString &url);

private:
    explicit AvatarImageCache(QObject *parent);
    void _start(const QString &url, OutsidePicture::Kind kind, bool onScreen);
    QCoro::Task<> _load(QString url, OutsidePicture::Kind kind,
                        std::shared_ptr<DecodeQueue::Order> order);

    QCache<QString, QPixmap> _images;
    // Where each picture loading stands in the decoding order.
    QHash<QString, std::shared_ptr<DecodeQueue::Order>> _loading;
    QHash<QString, QDeadlineTimer> _failed;
    QHash<QString, OutsidePicture::Why> _refused;
};
