#pragma once

#include "chat/models/room_ai_agent_config.h"
#include "widgets/line_icon.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcorotask.h>

#include <exception>
#include <memory>
#include <optional>

class AppBar;
class AudioPlayer;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The page on which a room's owner sets up the room's AI answering agent: the instructions,
// the greetings, the items to ask callers for (one list, or one list per purpose of the call),
// the voice with a sample, one reference page and one published spreadsheet.
//
// Pushed with the room's id. It closes itself with true after a save that the hub synced; left
// any other way it closes without a result and unsaved edits are dropped. Every step after a
// wait first checks that the page is still there.
class ChatRoomAiAgentScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ChatRoomAiAgentScreen(qint64 roomId, QWidget *parent = nullptr);
    ~ChatRoomAiAgentScreen() override;

    // The lists typed into a text: split at ASCII commas, ideographic commas and line breaks,
    // each piece trimmed, empty pieces dropped; order and repeats as typed.
    static QStringList _split(const QString &text);
    // The text shown for a failed save.
    static QString _saveErrorMessage(const std::exception_ptr &error);

private:
    // One purpose of a call: its name and the items to ask for it.
    struct PurposeRow
    {
        QPointer<QWidget> row;
        QPointer<QLineEdit> name;
        QPointer<QPlainTextEdit> fields;
        QPointer<QLabel> counter;
    };

    // Loading and the page's three bodies: progress, the load error and the form.
    QCoro::Task<> _load();
    void _apply(const RoomAiAgentConfig &config);
    void _showBody();
    // Takes the texts and rows out of the form that goes, so that they outlive it.
    void _keepTexts();
    QWidget *_buildLoadError();
    QWidget *_buildForm();
    // Updates what follows the state in place: error text, selections, mode, counters and
    // the busy buttons.
    void _refresh();

    // Pieces of the form.
    QWidget *_note(const QString &text);
    QWidget *_label(const QString &title, const QString &help, LineIcon icon);
    QWidget *_field(QWidget *field, const QString &caption, const QString &help = QString());
    QLabel *_counter(int count, int limit);
    static void _setCounter(QLabel *counter, int count, int limit);
    QWidget *_buildPresetSection();
    QWidget *_buildVoiceSection();
    QWidget *_buildCaptureSection();
    QWidget *_buildPurposesSection();
    QWidget *_buildDataSourceSection();

    // Presets and capture items.
    int _captureTotalCount() const;
    QCoro::Task<> _applyPreset(std::optional<QString> key);
    QCoro::Task<bool> _confirm(QString message);
    void _addPurpose();
    void _removePurpose(QWidget *row);
    void _replacePurposes(const QList<RoomAiAgentPurpose> &purposes);
    PurposeRow _newPurposeRow(const QString &name, const QString &fields);
    // Puts the rows in their order into the purposes section, when the form shows it.
    void _placePurposeRows();
    QCoro::Task<> _applyCaptureSample();

    // The voice sample.
    std::optional<QString> _selectedVoicePreviewUrl(const RoomAiAgentConfig &config) const;
    QCoro::Task<> _playVoicePreview();
    QCoro::Task<> _restartPreview(QString url);

    QCoro::Task<> _save();
    // After a save whose outcome is not known: the settings as the hub holds them. Holding
    // what was sent, the page says it is saved and closes; otherwise the form stays as typed
    // and says that nothing was saved.
    QCoro::Task<> _readBackSave(RoomAiAgentSettings sent);
    RoomAiAgentSettings _settingsToSave() const;

    const qint64 _roomId;
    AppBar *_appBar;
    QVBoxLayout *_bodyLayout;
    QPointer<QWidget> _body;
    QWidget *_saveBar;
    QPushButton *_saveButton;

    bool _loading = true;
    bool _saving = false;
    std::optional<QString> _error;
    std::optional<RoomAiAgentConfig> _config;

    // The nine texts live as long as the page; each form places them anew.
    QPlainTextEdit *_instructions;
    QLineEdit *_firstMessage;
    QLineEdit *_closingMessage;
    QLineEdit *_knowledgeUrl;
    QPlainTextEdit *_captureFields;
    QLineEdit *_dataSourceUrl;
    QLineEdit *_dataSourceLabel;
    QLineEdit *_searchColumns;
    QLineEdit *_displayColumns;
    QList<PurposeRow> _purposes;

    std::optional<QString> _selectedPreset;
    QString _selectedVoiceId; // empty: the hub's default voice
    std::unique_ptr<AudioPlayer> _player;
    bool _previewing = false;
    bool _purposesMode = false;

    // The parts of the form that follow the state.
    QPointer<QLabel> _errorLabel;
    QPointer<QComboBox> _presetBox;
    QPointer<QComboBox> _voiceBox;
    QPointer<QPushButton> _previewButton;
    QPointer<QAbstractButton> _modeSwitch;
    QPointer<QLabel> _modeSubtitle;
    QPointer<QWidget> _singleListBox;
    QPointer<QWidget> _purposesBox;
    QPointer<QVBoxLayout> _purposeRowsLayout;
    QPointer<QPushButton> _sampleButton;
    QPointer<QLabel> _fieldsCounter;
    QPointer<QLabel> _purposesCounter;
    QPointer<QLabel> _totalCounter;
};
