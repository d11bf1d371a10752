#pragma once

#include "sip/directory/directory_entry.h"
#include "sip/directory/directory_repository.h"
#include "widgets/line_icon.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The name of a chat room started from the directory at `date` (local time):
// "新規ルーム-YYYY-MM-DD-hh:mm".
QString newRoomNameFromDate(const QDateTime &date);

// The organisation directory. As the contacts tab it lists everyone in sections and offers a
// call, a chat in a new room and a secret DM for each entry; as a picker (`pickMode`) it lists
// only outside numbers that can be dialled and closes with the chosen entry's number.
class DirectoryScreen : public QWidget
{
    Q_OBJECT

public:
    explicit DirectoryScreen(bool pickMode = false, QWidget *parent = nullptr);

    bool pickMode() const { return _pickMode; }

    // An outside number the phone can dial: an outside entry whose value is a 0 followed by
    // nine or ten digits, nothing else.
    static bool isExternalDialable(const DirectoryEntry &entry);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct State
    {
        QList<DirectoryEntry> entries;
        bool loading = true;
        std::optional<DirectorySyncStatus> lastStatus;
        QString searchText;
        bool refreshing = false;
    };

    enum class Action { call, chat, secretDm };

    QCoro::Task<> _init();
    QCoro::Task<> _refresh();
    QList<DirectoryEntry> _filtered() const;
    void _rebuild();
    void _showMessage(LineIcon icon, const QString &text);
    QWidget *_buildTile(const DirectoryEntry &entry);
    QCoro::Task<> _onEntryTap(DirectoryEntry entry);
    QCoro::Task<> _startChat(DirectoryEntry entry);
    QCoro::Task<> _startDm(DirectoryEntry entry);
    QCoro::Task<> _openConversationPage(QWidget *page);

    const bool _pickMode;
    State _state;
    QLineEdit *_search;
    QStackedWidget *_body;
    QWidget *_loadingPage;
    QWidget *_messagePage;
    QLabel *_messageIcon;
    QLabel *_messageText;
    QScrollArea *_list;
    QVBoxLayout *_rows = nullptr;
};
