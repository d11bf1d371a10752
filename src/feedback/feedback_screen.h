#pragma once

#include "utils/picked_file.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class BusyButton;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QToolButton;

// The feedback form: a category, a message, up to three screenshots and two switches for the
// masked debug log and the newest call. Every report also carries the SIP registration summary.
// It closes itself after a successful submission; it keeps nothing between openings.
class FeedbackScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxScreenshots = 3;
    static constexpr int maxMessageLength = 5000;

    explicit FeedbackScreen(QWidget *parent = nullptr);

    QString category() const { return _state.category; }
    int screenshotCount() const { return int(_state.screenshots.size()); }
    bool isSubmitting() const { return _state.submitting; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct State
    {
        QString category = QStringLiteral("request");
        bool attachDebugLog = true;
        bool attachNewestCall = false;
        bool submitting = false;
        bool picking = false;
        QList<PickedFile> screenshots;
    };

    QCoro::Task<> _submit();
    QCoro::Task<> _pickScreenshots();
    void _removeScreenshot(int index);
    QWidget *_buildCategories();
    QWidget *_buildMessageField();
    QWidget *_buildAttachmentsSection();
    QToolButton *_buildAddTile();
    QWidget *_buildSwitch(QCheckBox *toggle, const QString &explanation);
    void _showScreenshots();
    void _showControls();
    void _fitMessageHeight();

    State _state;
    QButtonGroup *_categories;
    QPlainTextEdit *_message;
    QLabel *_counter;
    QLabel *_attachmentCount;
    QHBoxLayout *_strip;
    QToolButton *_addTile;
    QCheckBox *_logSwitch;
    QCheckBox *_callSwitch;
    BusyButton *_send;
    QList<QToolButton *> _removeBadges;
};
