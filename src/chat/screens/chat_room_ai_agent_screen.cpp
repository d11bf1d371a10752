/*
 * A room's AI-agent settings page: it loads the hub's config into text fields and purpose rows,
 * lets a preset template or a capture sample overwrite them after a confirm question, previews the
 * chosen voice and saves. Capture items live in one of two modes, a single list field or named
 * purpose rows, and _purposesMode decides which one is counted and saved. Each coroutine keeps a
 * QPointer to the page and stops after an await when the page is gone. A failed save that the hub
 * did not clearly refuse is read back and compared, to learn whether it landed.
 */
#include "chat/screens/chat_room_ai_agent_screen.h"

#include "chat/screens/room_settings_parts.h"
#include "chat/services/chat_api_service.h"
#include "theme/app_theme.h"
#include "utils/api_exception.h"
#include "utils/audio_player.h"
#include "utils/debug_logger.h"
#include "utils/error_text.h"
#include "utils/hub_refusal.h"
#include "utils/task_outcome.h"
#include "utils/unawaited.h"
#include "widgets/app_bar.h"
#include "widgets/app_dialog.h"
#include "widgets/app_message.h"
#include "widgets/navigator.h"
#include "widgets/setting_help.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QVBoxLayout>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Made hidden and owned by the page, so it holds text, and _apply can fill it, whether or not it
// is on screen.
QLineEdit *lineField(const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->hide();
    return field;
}

QPlainTextEdit *textField(const QString &name, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setObjectName(name);
    // Tab moves focus on, as in the line fields, instead of typing a tab into the text.
    field->setTabChangesFocus(true);
    // Lines wrap at the field's width; a scroll bar across would hide the text of short fields.
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->hide();
    return field;
}

// The display form of a list; _split also accepts "、" and line breaks, so a round trip keeps the
// items though not their spelling.
QString joined(const QStringList &items)
{
    return items.join(QStringLiteral(", "));
}

// The replace question's dialog; its answer is true for "置き換える".
AppDialog *replaceDialog(const QString &message)
{
    auto *body = new QLabel(message);
    body->setObjectName(QStringLiteral("AppDialogText"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    QList<AppDialogButton> buttons;
    buttons.append(AppDialogButton(QStringLiteral("キャンセル"), false));
    buttons.append(AppDialogButton(QStringLiteral("置き換える"), true));
    // No title: the question text is the whole body.
    return new AppDialog(QString(), body, buttons);
}

QString replacePresetQuestion()
{
    return QStringLiteral("この用途の内容で、AIへの指示・挨拶・確認事項を置き換えます。入力済みの内"
                          "容は失われます。よろしいですか？");
}

QString replaceSamplesQuestion()
{
    return QStringLiteral("入力済みの用件をサンプルで置き換えます。よろしいですか？");
}

QString previewFailureLine(const QString &url)
{
    return QStringLiteral("AIエージェント: 音声の試聴に失敗 url=") + url;
}

void showSaved(QWidget *context, const QString &message, bool synced)
{
    // A save the hub has not synced yet stays on screen longer.
    AppMessageOptions options;
    options.duration = synced ? std::chrono::milliseconds(4s) : std::chrono::milliseconds(8s);
    // An empty message from the hub falls back to the generic saved text.
    showAppMessage(context, message.isEmpty() ? QStringLiteral("設定を保存しました。") : message,
                   options);
}

} // namespace

ChatRoomAiAgentScreen::ChatRoomAiAgentScreen(qint64 roomId, QWidget *parent)
    : QWidget(parent), _roomId(roomId), _player(AudioPlayer::create())
{
    setObjectName(QStringLiteral("ChatRoomAiAgentScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ChatRoomAiAgentScreen { background: %1; }")
                          .arg(appTheme().beige.name()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _appBar = new AppBar(QStringLiteral("AIエージェント"), this, this);
    _appBar->addAction(new GuideHelpButton(guideUrl(QString::fromLatin1(GuidePath::chatAiAgent))));
    layout->addWidget(_appBar);
    _bodyLayout = new QVBoxLayout;
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(_bodyLayout, 1);

    _saveBar = new QWidget(this);
    _saveBar->setObjectName(QStringLiteral("aiAgentSaveBar"));
    _saveBar->setAttribute(Qt::WA_StyledBackground);
    _saveBar->setStyleSheet(QStringLiteral("#aiAgentSaveBar { background: white;"
                                           " border-top: 1px solid #E3E3E3; }"));
    auto *bar = new QVBoxLayout(_saveBar);
    bar->setContentsMargins(16, 10, 16, 12);
    _saveButton = new QPushButton(_saveBar);
    _saveButton->setObjectName(QStringLiteral("aiAgentSaveButton"));
    _saveButton->setCursor(Qt::PointingHandCursor);
    _saveButton->setStyleSheet(RoomSettingsParts::filledButtonStyle());
    // The save runs unawaited; _save's own _saving flag turns a second click during the request
    // into nothing.
    connect(_saveButton, &QPushButton::clicked, this, [this] { runUnawaited(_save()); });
    bar->addWidget(_saveButton);
    layout->addWidget(_saveBar);

    _instructions = textField(QStringLiteral("aiInstructionsField"), this);
    _firstMessage = lineField(QStringLiteral("aiFirstMessageField"), this);
    _closingMessage = lineField(QStringLiteral("aiClosingMessageField"), this);
    _knowledgeUrl = lineField(QStringLiteral("aiKnowledgeUrlField"), this);
    _captureFields = textField(QStringLiteral("aiCaptureFieldsField"), this);
    _dataSourceUrl = lineField(QStringLiteral("aiDataSourceUrlField"), this);
    _dataSourceLabel = lineField(QStringLiteral("aiDataSourceLabelField"), this);
    _searchColumns = lineField(QStringLiteral("aiSearchColumnsField"), this);
    _displayColumns = lineField(QStringLiteral("aiDisplayColumnsField"), this);
    // Every edit of the single capture list runs _refresh, so what it shows follows the text as
    // typed.
    connect(_captureFields, &QPlainTextEdit::textChanged, this, [this] { _refresh(); });

    _showBody();
    // _load marks the page as loading and shows the body again before its request starts.
    runUnawaited(_load());
}

// The texts, the rows and the player are children or members: they go with the page, and the
// player's going ends a sample that still plays.
ChatRoomAiAgentScreen::~ChatRoomAiAgentScreen() = default;

// Splits on commas, the ideographic comma U+3001 and line breaks, trims each piece and drops empty
// ones: "a, b、\n c,," gives [a, b, c]. Duplicates are kept.
QStringList ChatRoomAiAgentScreen::_split(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,\u3001\n]"));
    QStringList items;
    for (const QString &piece : text.split(separators)) {
        const QString item = piece.trimmed();
        if (!item.isEmpty())
            items.append(item);
    }
    return items;
}

QCoro::Task<> ChatRoomAiAgentScreen::_load()
{
    // The page can be closed while the fetch waits; every use of members after the await checks
    // this first.
    QPointer<ChatRoomAiAgentScreen> self = this;
    _loading = true;
    _error.reset();
    _showBody();
    const TaskOutcome<RoomAiAgentConfig> loaded =
            co_await outcomeOf(ChatApiService::fetchRoomAiAgent(_roomId));
    const std::exception_ptr failure = loaded.failure;
    // Logged before the page check, so a failure is recorded even when nobody is left to see it.
    if (failure)
        DebugLogger::instance().log(QString::fromUtf8("AIエージェント設定の取得に失敗"),
                                    errorText(failure));
    if (!self)
        co_return;
    _loading = false;
    if (failure) {
        // The same text whatever went wrong.
        _error = QString::fromUtf8("設定を読み込めませんでした。時間をおいて再度お試しください。");
        _showBody();
        co_return;
    }
    // _config stays empty until a load succeeds, and saving and previewing do nothing while it is
    // empty.
    _apply(*loaded.value);
    _config = loaded.value;
    _showBody();
}

void ChatRoomAiAgentScreen::_apply(const RoomAiAgentConfig &config)
{
    const RoomAiAgentSettings &settings = config.settings();
    _instructions->setPlainText(settings.systemPrompt());
    // An empty greeting shows the hub's default, so that saving untouched stores it.
    _firstMessage->setText(settings.firstMessage().isEmpty() ? config.defaultFirstMessage()
                                                             : settings.firstMessage());
    _closingMessage->setText(settings.closingMessage().isEmpty() ? config.defaultClosingMessage()
                                                                 : settings.closingMessage());
    _knowledgeUrl->setText(settings.knowledgeUrl());
    _captureFields->setPlainText(joined(settings.captureFields()));
    _dataSourceUrl->setText(settings.dataSourceUrl());
    _dataSourceLabel->setText(settings.dataSourceLabel());
    _searchColumns->setText(joined(settings.dataSourceSearchColumns()));
    _displayColumns->setText(joined(settings.dataSourceDisplayColumns()));
    _selectedPreset = settings.preset();
    _selectedVoiceId = settings.voiceId();
    // Purposes mode is chosen when the stored settings have any purposes; otherwise the single
    // list is in use.
    _purposesMode = !settings.capturePurposes().isEmpty();
    // Always rebuilds the rows, even from an empty list, which removes rows left from before.
    _replacePurposes(settings.capturePurposes());
}

int ChatRoomAiAgentScreen::_captureTotalCount() const
{
    // Distinct items: one asked for in two purposes counts once.
    QSet<QString> items;
    if (_purposesMode) {
        for (const PurposeRow &purpose : _purposes) {
            // A row without its items field adds nothing. Example: rows "a, b" and "b、c" give 3,
            // not 4.
            if (purpose.fields)
                for (const QString &item : _split(purpose.fields->toPlainText()))
                    items.insert(item);
        }
    } else {
        for (const QString &item : _split(_captureFields->toPlainText()))
            items.insert(item);
    }
    return int(items.size());
}

QCoro::Task<bool> ChatRoomAiAgentScreen::_confirm(QString message)
{
    const QVariant answer = co_await AppDialog::ask(this, replaceDialog(message));
    // Only an answer that is the bool true counts as yes; the cancel button's false and a dialog
    // closed without a button both refuse.
    co_return answer.typeId() == QMetaType::Bool &&answer.toBool();
}

QCoro::Task<> ChatRoomAiAgentScreen::_applyPreset(std::optional<QString> key)
{
    QPointer<ChatRoomAiAgentScreen> self = this;
    // Restored when the user refuses the replacement, so the earlier choice stays selected.
    const std::optional<QString> remembered = _selectedPreset;
    std::optional<RoomAiAgentPresetTemplate> preset;
    // Without a loaded config no template can be found, so the key is only recorded.
    if (key && _config)
        preset = _config->presetTemplate(*key);
    if (!preset) {
        // "（自由設定）", or a key without a template: no text changes.
        _selectedPreset = key;
        _refresh();
        co_return;
    }
    const QString captureItems = joined(preset->captureFields());
    // An empty field, or one already equal to the template's text, loses nothing: a form that is
    // blank or untouched since this preset changes without a question.
    const auto wouldLose = [](const QString &current, const QString &replacement) {
        return !current.isEmpty() && current != replacement;
    };
    const bool losesText = wouldLose(_instructions->toPlainText(), preset->systemPrompt())
            || wouldLose(_firstMessage->text(), preset->firstMessage())
            || wouldLose(_closingMessage->text(), preset->closingMessage())
            || wouldLose(_captureFields->toPlainText(), captureItems);
    if (losesText) {
        const bool accepted = co_await _confirm(replacePresetQuestion());
        // The page may be closed while the question is open.
        if (!self)
            co_return;
        if (!accepted) {
            _selectedPreset = remembered;
            _refresh();
            co_return;
        }
    }
    _instructions->setPlainText(preset->systemPrompt());
    _firstMessage->setText(preset->firstMessage());
    _closingMessage->setText(preset->closingMessage());
    // Set even when the template has no items, which empties the single list.
    _captureFields->setPlainText(captureItems);
    const QList<RoomAiAgentPurpose> samples = _config->captureSample(*key);
    _selectedPreset = key;
    // Samples take over only when the template's own list is empty: a template with items switches
    // to list mode and leaves the rows as they are.
    if (preset->captureFields().isEmpty() && !samples.isEmpty()) {
        _replacePurposes(samples);
        _purposesMode = true;
    } else {
        _purposesMode = false;
    }
    _refresh();
}

void ChatRoomAiAgentScreen::_addPurpose()
{
    // A blank row; it is not saved until it has both a name and items.
    _purposes.append(_newPurposeRow(QString(), QString()));
    _placePurposeRows();
}

void ChatRoomAiAgentScreen::_removePurpose(QWidget *row)
{
    // The row's texts go with it at once.
    _purposes.removeIf([row](const PurposeRow &purpose) { return purpose.row == row; });
    // Hidden now and deleted by the event loop, so a call that comes from a signal of the row's
    // own children does not delete the sender while it is still being handled.
    row->hide();
    row->deleteLater();
    _placePurposeRows();
}

void ChatRoomAiAgentScreen::_replacePurposes(const QList<RoomAiAgentPurpose> &purposes)
{
    // Old rows go the same way as a removed one: hidden at once, deleted later.
    for (const PurposeRow &purpose : std::as_const(_purposes)) {
        if (purpose.row) {
            purpose.row->hide();
            purpose.row->deleteLater();
        }
    }
    _purposes.clear();
    for (const RoomAiAgentPurpose &purpose : purposes)
        _purposes.append(_newPurposeRow(purpose.name(), joined(purpose.fields())));
    _placePurposeRows();
}

QCoro::Task<> ChatRoomAiAgentScreen::_applyCaptureSample()
{
    QPointer<ChatRoomAiAgentScreen> self = this;
    if (!_config || !_selectedPreset)
        co_return;
    const QList<RoomAiAgentPurpose> samples = _config->captureSample(*_selectedPreset);
    if (samples.isEmpty())
        co_return;
    // The question is asked only when some row has a name that is not blank; rows with items alone
    // are replaced without asking.
    bool named = false;
    for (const PurposeRow &purpose : std::as_const(_purposes))
        named = named || (purpose.name && !purpose.name->text().trimmed().isEmpty());
    if (named) {
        const bool accepted = co_await _confirm(replaceSamplesQuestion());
        if (!self || !accepted)
            co_return;
    }
    // The mode is left as it is; only the rows change.
    _replacePurposes(samples);
}

std::optional<QString>
ChatRoomAiAgentScreen::_selectedVoicePreviewUrl(const RoomAiAgentConfig &config) const
{
    // None for no chosen voice, for a voice id the config does not list, and for a voice without a
    // preview URL.
    if (_selectedVoiceId.isEmpty())
        return std::nullopt;
    for (const RoomAiAgentVoice &voice : config.voices()) {
        if (voice.voiceId() == _selectedVoiceId) {
            if (voice.previewUrl().isEmpty())
                return std::nullopt;
            return voice.previewUrl();
        }
    }
    return std::nullopt;
}

QCoro::Task<> ChatRoomAiAgentScreen::_restartPreview(QString url)
{
    QPointer<ChatRoomAiAgentScreen> self = this;
    // Stopping first makes a sample that still plays start again from the beginning.
    co_await _player->stop();
    // _player is a member, so the page is checked between the two awaits.
    if (!self)
        co_return;
    co_await _player->playUrl(QUrl(url));
}

QCoro::Task<> ChatRoomAiAgentScreen::_playVoicePreview()
{
    // A press while a start is still under way is ignored.
    if (!_config || _previewing)
        co_return;
    const std::optional<QString> url = _selectedVoicePreviewUrl(*_config);
    if (!url)
        co_return;
    QPointer<ChatRoomAiAgentScreen> self = this;
    _previewing = true;
    _refresh();
    // Previewing covers the start only; the sample then plays on, and another press starts
    // it again from the beginning.
    const TaskOutcome<void> played = co_await outcomeOf(_restartPreview(*url));
    const std::exception_ptr failure = played.failure;
    // Logged before the page check, as in _load.
    if (failure)
        DebugLogger::instance().log(previewFailureLine(*url), errorText(failure));
    if (!self)
        co_return;
    if (failure)
        showAppMessage(
                this,
                QString::fromUtf8("音声を再生できませんでした。時間をおいて試してください。"));
    // Cleared after a failure too, so the preview can be tried again.
    _previewing = false;
    _refresh();
}

RoomAiAgentSettings ChatRoomAiAgentScreen::_settingsToSave() const
{
    RoomAiAgentSettings::Fields fields;
    fields.preset = _selectedPreset;
    // Each text is trimmed, so blank input saves as empty and a greeting left empty is sent empty.
    fields.systemPrompt = _instructions->toPlainText().trimmed();
    fields.firstMessage = _firstMessage->text().trimmed();
    fields.closingMessage = _closingMessage->text().trimmed();
    fields.knowledgeUrl = _knowledgeUrl->text().trimmed();
    // Always Japanese; no field of the page chooses a language.
    fields.language = QStringLiteral("ja");
    // Only the mode in use is saved; the other mode's texts stay on screen.
    if (_purposesMode) {
        for (const PurposeRow &row : _purposes) {
            const QString name = row.name ? row.name->text().trimmed() : QString();
            const QStringList items =
                    row.fields ? _split(row.fields->toPlainText()) : QStringList();
            // A half-filled row is left out without a word: a name with no items, or items with no
            // name.
            if (!name.isEmpty() && !items.isEmpty())
                fields.capturePurposes.append(RoomAiAgentPurpose(name, items));
        }
    } else {
        fields.captureFields = _split(_captureFields->toPlainText());
    }
    fields.voiceId = _selectedVoiceId;
    fields.dataSourceUrl = _dataSourceUrl->text().trimmed();
    fields.dataSourceLabel = _dataSourceLabel->text().trimmed();
    // The column lists use the same splitting as the capture items.
    fields.dataSourceSearchColumns = _split(_searchColumns->text());
    fields.dataSourceDisplayColumns = _split(_displayColumns->text());
    return RoomAiAgentSettings(fields);
}

QCoro::Task<> ChatRoomAiAgentScreen::_save()
{
    // Nothing is sent before a config has loaded, nor while a save is still running.
    if (_saving || !_config)
        co_return;
    QPointer<ChatRoomAiAgentScreen> self = this;
    _saving = true;
    _error.reset();
    _refresh();
    // Made once, so that a read-back compares with exactly what was sent.
    const RoomAiAgentSettings settings = _settingsToSave();
    const TaskOutcome<RoomAiAgentSaveResult> saved =
            co_await outcomeOf(ChatApiService::updateRoomAiAgent(_roomId, settings));
    const std::exception_ptr failure = saved.failure;
    if (failure)
        DebugLogger::instance().log(QString::fromUtf8("AIエージェント設定の保存に失敗"),
                                    errorText(failure));
    if (!self)
        co_return;
    _saving = false;
    if (failure) {
        _error = _saveErrorMessage(failure);
        _refresh();
        // A failure that does not prove a refusal may still have been stored; the read-back tells
        // which.
        if (!provesHubRefusal(failure))
            co_await _readBackSave(settings);
        co_return;
    }
    _refresh();
    // The reply's settings are not put back: the form stays as typed.
    const bool synced = saved.value->synced;
    showSaved(this, saved.value->message, synced);
    // Only a synced save closes the page, with true for the opener; an unsynced one stays with its
    // longer message.
    if (synced)
        Navigator::popPage(this, true);
}

QCoro::Task<> ChatRoomAiAgentScreen::_readBackSave(RoomAiAgentSettings sent)
{
    QPointer<ChatRoomAiAgentScreen> self = this;
    const TaskOutcome<RoomAiAgentConfig> held =
            co_await outcomeOf(ChatApiService::fetchRoomAiAgent(_roomId));
    // A save started during the fetch makes this answer stale, so it is dropped.
    if (!self || _saving)
        co_return;
    if (held.failure) {
        // Still not known: the words stay, and the form as typed.
        DebugLogger::instance().log(QString::fromUtf8("AIエージェント設定の読み直しに失敗"),
                                    errorText(held.failure));
        co_return;
    }
    // Compared as the hub is sent them, so that its own spelling of a default counts as the
    // same.
    if (held.value->settings().toRequestJson() == sent.toRequestJson()) {
        _config = held.value;
        _error.reset();
        _refresh();
        // An empty message gives the generic saved text, with the shorter duration of a synced
        // save.
        showSaved(this, QString(), true);
        Navigator::popPage(this, true);
        co_return;
    }
    // The hub holds something else: the form stays as typed, to be checked and saved again.
    _error = QStringLiteral("設定は保存されていません。内容を確かめて、もう一度保存してください。");
    _refresh();
}

QString ChatRoomAiAgentScreen::_saveErrorMessage(const std::exception_ptr &error)
{
    try {
        // Rethrown only to inspect the exception's type; it never leaves this function.
        std::rethrow_exception(error);
    } catch (const ApiException &refusal) {
        // 403 gets the owner-only text; 422 shows the hub's own message when it has one. Anything
        // else, ApiException or not, falls through.
        if (refusal.statusCode() == 403)
            return QStringLiteral("この操作はルームのオーナーのみ行えます。");
        if (refusal.statusCode() == 422 && !refusal.message().trimmed().isEmpty())
            return refusal.message();
    } catch (...) { }
    // The form stays as typed, to be saved again once the user has looked.
    if (!provesHubRefusal(error))
        return unknownOutcomeText(QStringLiteral("設定の保存"));
    // A proven refusal other than those above gets the general try-later text.
    return QStringLiteral("保存に失敗しました。時間をおいて再度お試しください。");
}
