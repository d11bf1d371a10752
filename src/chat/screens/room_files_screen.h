#pragma once

#include "chat/models/room_file.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <exception>
#include <optional>

class QButtonGroup;
class QLabel;
class QScrollArea;

// Every file posted in one chat room, filtered by category: a picture opens in a zoomable view,
// any other file is downloaded into the private download folder and opened with its default
// application (a save-as dialog stands in for the share sheet when none opens it). Each file
// can be posted to the room again, sent as a fax (pictures and PDFs) or deleted. Pushed as a
// page; its back button closes it with whether a file was posted again.
class RoomFilesScreen : public QWidget
{
    Q_OBJECT

public:
    explicit RoomFilesScreen(qint64 roomId, QWidget *parent = nullptr);

    // Whether a file was posted to the room again while the page was shown: what it closes with.
    bool resent() const { return _resent; }

    // A size in bytes for people: "500B", "1.5KB", "1.0MB", "5120.0GB"; empty for 0 or less.
    static QString humanSize(qint64 bytes);
    // Pictures and files whose name ends in ".pdf", whatever its case, can go as a fax.
    static bool canFax(const RoomFile &file);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class ListState { loading, failed, loaded };
    struct ReloadOutcome
    {
        std::exception_ptr failure; // null when the list came
    };

    // Fetches the list for the current category and shows it.
    QCoro::Task<ReloadOutcome> _reload();
    QCoro::Task<> _reloadIgnored();
    void _selectCategory(const std::optional<QString> &category);
    QCoro::Task<> _open(RoomFile file);
    void _viewImage(const RoomFile &file);
    QCoro::Task<> _download(RoomFile file);
    QCoro::Task<> _resend(RoomFile file);
    QCoro::Task<> _sendFax(RoomFile file);
    QCoro::Task<> _delete(RoomFile file);

    // The view (room_files_screen_view.cpp).
    QWidget *_buildChips();
    void _showList();
    QWidget *_tile(const RoomFile &file);
    QWidget *_leading(const RoomFile &file);
    void _menu(QWidget *anchor, const RoomFile &file);
    static QCoro::Task<> _loadThumbnail(QPointer<QLabel> label, QString path);

    qint64 _roomId;
    std::optional<QString> _category;
    ListState _state = ListState::loading;
    QList<RoomFile> _files;
    QString _failureText;
    int _generation = 0;
    bool _resent = false;

    QButtonGroup *_chips;
    QScrollArea *_scroll;
};
