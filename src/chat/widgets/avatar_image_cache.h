#pragma once

#include <QCache>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

#include <qcorotask.h>

// The pictures of chat avatars and room icons, loaded once per URL and kept for the views that
// paint them. Only URLs that the hub image rule accepts are requested (http or https on any
// host; a file: or any other URL is never read), and the login goes only to hub URLs. A
// picture that fails to load is not asked for again for a minute; a changed room icon has a new
// URL, so it loads at once.
class AvatarImageCache : public QObject
{
    Q_OBJECT

public:
    enum class State { none, loading, loaded, failed };

    static AvatarImageCache &instance();

    // The picture at `url` once it is loaded; a null pixmap while it loads, after a failure, and
    // for a URL that is refused. Asking for a picture that is neither loaded, loading nor
    // recently failed starts loading it.
    QPixmap image(const QString &url);
    State state(const QString &url) const;
    // Forgets every picture and failure (tests).
    void clear();

Q_SIGNALS:
    // The picture at `url` has loaded or failed to load.
    void finished(const QString &url);

private:
    explicit AvatarImageCache(QObject *parent);
    QCoro::Task<> _load(QString url);

    QCache<QString, QPixmap> _images;
    QSet<QString> _loading;
    QHash<QString, QDeadlineTimer> _failed;
};
