#pragma once

#include "feedback/feedback_thread.h"
#include "utils/picked_file.h"

#include <QList>
#include <QWidget>

#include <qcorotask.h>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ProgressRing;

// One feedback thread as a conversation: the user's messages on the left, the support team's
// on the right, and a reply box with an optional masked debug log and up to three screenshots.
class FeedbackThreadScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int bubbleWidth = 320;

    explicit FeedbackThreadScreen(qint64 threadId, QWidget *parent = nullptr);

    qint64 threadId() const { return _threadId; }
    bool isSending() const { return _reply.sending; }
    int replyScreenshotCount() const { return int(_reply.screenshots.size()); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct ReplyState
    {
        bool attachDebugLog = false;
        bool sending = false;
        QList<PickedFile> screenshots;
    };

    QCoro::Task<> _load();
    QCoro::Task<> _pickScreenshots();
    QCoro::Task<> _send();
    void _showThread(const FeedbackThread &thread);
    QWidget *_bubble(const FeedbackThreadMessage &message);
    QWidget *_replyBox();
    void _showReplyState();

    qint64 _threadId;
    int _loadGeneration = 0;
    ReplyState _reply;
    QStackedWidget *_pages;
    QWidget *_loadingPage;
    QWidget *_failedPage;
    QScrollArea *_listPage;
    QPlainTextEdit *_text;
    QCheckBox *_attachLog;
    QPushButton *_imageButton;
    QToolButton *_sendButton;
    ProgressRing *_sendRing;
};
