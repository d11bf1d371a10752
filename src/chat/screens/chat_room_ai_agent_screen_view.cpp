// The AI agent page's view: the progress, the load error and the form with its sections, and
// what of it follows the state.

#include "chat/screens/chat_room_ai_agent_screen.h"

#include "chat/screens/room_settings_parts.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/shown_text.h"
#include "utils/unawaited.h"
#include "widgets/progress_ring.h"
#include "widgets/setting_help.h"
#include "widgets/wrapped_label.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using namespace RoomSettingsParts;

namespace {

// Caps the form column at 720 pixels on a wide window; the column takes all of the row's stretch
// up to this width.
constexpr int maxColumnWidth = 720;

// Every section title's help icon links to this one guide page, so all sections open the same
// place.
QString helpUrl()
{
    return guideUrl(QString::fromLatin1(GuidePath::chatAiAgent));
}

// The height is fixed, so the box doesn't grow with its text and scrolls instead. The height is
// lines × line spacing + 18; with a 17-pixel line spacing, 6 lines give 120 pixels.
void fitLines(QPlainTextEdit *field, int lines)
{
    field->setFixedHeight(field->fontMetrics().lineSpacing() * lines + 18);
}

// A bordered, rounded box for a section of the form.
QFrame *sectionBox(const QString &name)
{
    auto *box = new QFrame;
    box->setObjectName(name);
    // The selector matches the box's object name, so the border and white background apply to the
    // box alone and don't cascade to the fields and labels inside it.
    box->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #D6D6D6;"
                                      " border-radius: 10px; }")
                               .arg(name));
    return box;
}

QComboBox *choiceBox(const QString &name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setCursor(Qt::PointingHandCursor);
    // With this policy the box's width comes from its minimum contents length, not from its
    // longest item, so a long preset or voice name doesn't widen the column.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return box;
}

// A clear icon that keeps the play icon's room while the spinner stands in its place.
QPixmap emptyIcon()
{
    // The 16 × 16 size matches the preview button's icon size set in _buildVoiceSection, so
    // swapping icons doesn't shift the button's text.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The help of the spreadsheet section.
QString dataSourceHelp()
{
    QStringList sentences;
    sentences << QStringLiteral(
            "Google スプレッドシートなら「ファイル」→「共有」→「ウェブに公開」で、")
              << QStringLiteral("カンマ区切り形式（.csv）として公開し、その URL を貼ってください。")
              << QStringLiteral("⚠️ Excel "
                                "ファイル（.xlsx）のリンクは読み込めません。");
    // The sentences carry their own punctuation, so they are joined with no separator.
    return sentences.join(QString());
}

} // namespace

// Must run before the old body is deleted. Reparenting to the page takes the nine long-lived
// fields and every purpose row out of the form that goes, so deleting that form doesn't delete
// them. They are hidden so they don't sit loose on the page until the next form places them. Rows
// whose pointer has lapsed were already deleted and are skipped.
void ChatRoomAiAgentScreen::_keepTexts()
{
    const QList<QWidget *> texts{_instructions,    _firstMessage,  _closingMessage,
                                 _knowledgeUrl,    _captureFields, _dataSourceUrl,
                                 _dataSourceLabel, _searchColumns, _displayColumns};
    for (QWidget *field : texts) {
        field->hide();
        field->setParent(this);
    }
    for (const PurposeRow &purpose : std::as_const(_purposes)) {
        if (purpose.row) {
            purpose.row->hide();
            purpose.row->setParent(this);
        }
    }
}

// Swaps the page's body for the one the state calls for: progress while loading, the load error
// when there is no config, otherwise the form. It ends with _refresh so the new widgets show the
// current state. The form's scroll position is carried over, so rebuilding doesn't jump back to
// the top.
void ChatRoomAiAgentScreen::_showBody()
{
    int scrolled = 0;
    // The position is read before the old body goes; it stays 0 when no form was shown.
    if (auto *scroll = _body ? _body->findChild<QScrollArea *>("aiAgentFormScroll") : nullptr)
        scrolled = scroll->verticalScrollBar()->value();
    _keepTexts();
    if (_body) {
        _body->hide();
        // deleteLater defers the deletion to the event loop, so a call made from one of the old
        // body's own signals returns into a widget that still exists.
        _body->deleteLater();
    }
    if (_loading) {
        auto *centre = new QWidget(this);
        centre->setObjectName(QStringLiteral("aiAgentLoading"));
        auto *layout = new QVBoxLayout(centre);
        layout->addWidget(new ProgressRing(appTheme().navy, 32, centre), 0, Qt::AlignCenter);
        _body = centre;
    } else if (!_config) {
        _body = _buildLoadError();
    } else {
        _body = _buildForm();
        // The remembered position is only applied to a form; the progress and error bodies don't
        // scroll.
        if (auto *scroll = _body->findChild<QScrollArea *>("aiAgentFormScroll"))
            scroll->verticalScrollBar()->setValue(scrolled);
    }
    _body->setParent(this);
    _bodyLayout->addWidget(_body);
    _body->show();
    // Saving only makes sense with a loaded form, so the save bar is hidden while loading and on
    // the load error.
    _saveBar->setVisible(!_loading && _config.has_value());
    _refresh();
}

// Shows the load error in the middle of the page: the stored error text, or a fixed fallback when
// _error is empty. Beneath it is a reload button.
QWidget *ChatRoomAiAgentScreen::_buildLoadError()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("aiAgentLoadError"));
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    QLabel *message = text(QStringLiteral("aiAgentLoadErrorText"),
                           _error.value_or(QStringLiteral("設定を読み込めませんでした。")), view);
    message->setAlignment(Qt::AlignCenter);
    layout->addWidget(message);
    QPushButton *retry = outlinedButton(QStringLiteral("aiAgentReloadButton"),
                                        QStringLiteral("再読み込み"), view);
    // The reload starts _load without waiting for it. The error view is one of the bodies that
    // _showBody replaces, so nothing here relies on the view after the click.
    connect(retry, &QPushButton::clicked, this, [this] { runUnawaited(_load()); });
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return view;
}

// Its only caller is _buildForm, which uses it for the not-yet-enabled notice, hence the fixed
// object name. Plain text keeps markup in the text from being interpreted.
QWidget *ChatRoomAiAgentScreen::_note(const QString &text)
{
    auto *box = new WrappedLabel(text);
    box->setObjectName(QStringLiteral("aiAgentNotProvisionedNote"));
    box->setTextFormat(Qt::PlainText);
    QColor tint = appTheme().navy;
    tint.setAlphaF(0.08);
    box->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 8px;"
                                      " padding: 10px 12px; }")
                               .arg(tint.name(QColor::HexArgb), appTheme().bodyLarge.name()));
    return box;
}

// Builds a section heading row: the icon and the help icon stay at their own size, and the bold
// title takes the rest of the width. The help icon carries the section's text and the shared guide
// link.
QWidget *ChatRoomAiAgentScreen::_label(const QString &title, const QString &help, LineIcon icon)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(RoomSettingsParts::icon(icon, appTheme().navy, 18, row), 0, Qt::AlignTop);
    layout->addWidget(boldText(QStringLiteral("aiSectionTitle"), title, row), 1);
    layout->addWidget(new SettingHelpIcon(help, helpUrl(), 18, row), 0, Qt::AlignTop);
    return row;
}

// Wraps a field with an optional caption above and optional help below; each is added only when
// its text isn't empty. The field is reparented and shown here because the long-lived fields
// arrive hidden from _keepTexts. The field style is applied again each time a form is built.
QWidget *ChatRoomAiAgentScreen::_field(QWidget *field, const QString &caption, const QString &help)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    if (!caption.isEmpty())
        layout->addWidget(note(QString(), caption, box));
    field->setParent(box);
    field->setStyleSheet(fieldStyle());
    field->show();
    layout->addWidget(field);
    if (!help.isEmpty())
        layout->addWidget(note(QString(), help, box));
    return box;
}

// The label is created without a parent; the layout it is added to reparents it. Callers pass (0,
// 0), which keeps it hidden until _refresh sets the real count and limit.
QLabel *ChatRoomAiAgentScreen::_counter(int count, int limit)
{
    auto *counter = new QLabel;
    counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _setCounter(counter, count, limit);
    return counter;
}

void ChatRoomAiAgentScreen::_setCounter(QLabel *counter, int count, int limit)
{
    // Callers pass QPointer-held counters, which can be null while a form is only partly built or
    // already gone.
    if (!counter)
        return;
    // No limit from the hub, no counter; a count over it still saves.
    counter->setVisible(limit >= 1);
    // For a limit of 5: a count of 3 shows "3/5" in the body colour, 5 shows in orange and bold,
    // and 6 shows in red and bold.
    counter->setText(QString::number(count) + QLatin1Char('/') + QString::number(limit));
    QColor color = Palette::body;
    if (count > limit)
        color = Palette::errorRed;
    else if (count == limit)
        color = Palette::orange;
    // The chosen colour is also kept as a dynamic property, so it can be read without parsing the
    // style sheet.
    counter->setProperty("color", color.name());
    counter->setStyleSheet(
            QStringLiteral("QLabel { color: %1; font-size: 9pt; font-weight: %2; }")
                    .arg(color.name(),
                         count >= limit ? QStringLiteral("bold") : QStringLiteral("normal")));
}

// Requires a loaded _config. It builds the scrollable form in this order: the not-enabled notice,
// the error line, presets, instructions, both greetings, voice, reference page, capture items and
// the spreadsheet. Only _refresh sets selections, visibility and counters afterwards.
QWidget *ChatRoomAiAgentScreen::_buildForm()
{
    const RoomAiAgentConfig &config = *_config;
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("aiAgentFormScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("aiAgentForm"));
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *column = new QWidget(content);
    column->setMaximumWidth(maxColumnWidth);
    centre->addWidget(column, 1);
    auto *form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    // Every section is reparented into the width-capped column before it is added, so its width
    // never exceeds maxColumnWidth.
    const auto add = [column, form](QWidget *widget) {
        widget->setParent(column);
        form->addWidget(widget);
    };

    if (!config.provisioned())
        add(_note(QStringLiteral("まだ有効化されていません。着信設定の「応答が無かったときの動"
                                 "作」で「AIエージェント」を選ぶと有効になります。")));
    // The error line starts empty; _refresh sets its text and shows it only while _error holds a
    // value.
    _errorLabel = text(QStringLiteral("aiAgentErrorText"), QString(), nullptr);
    _errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::errorRed.name()));
    add(_errorLabel);

    add(_buildPresetSection());
    add(_label(QStringLiteral("AIへの指示（プロンプト）"),
               QStringLiteral("どんなお店・会社で、何を聞き取ってほしいかを文章で書きます。専門知識"
                              "は要りません。"),
               LineIcon::article));
    _instructions->setPlaceholderText(QStringLiteral(
            "例：あなたは〇〇店の予約受付です。丁寧に日時・人数・氏名を伺ってください。"));
    fitLines(_instructions, 6);
    add(_field(_instructions, QString()));
    add(_label(QStringLiteral("通話開始時の挨拶"),
               QStringLiteral("電話がつながって最初に AI が話す言葉です。"),
               LineIcon::conversation));
    add(_field(_firstMessage, QString()));
    add(_label(QStringLiteral("通話終了前の挨拶"),
               QStringLiteral("これを話し終えると通話を切ります。空にすると通話が終わらなくなるため"
                              "、既定の挨拶を使います。"),
               LineIcon::callEnd));
    add(_field(_closingMessage, QString()));
    // Built only when the hub lists voices; otherwise the form has no voice box or preview button,
    // and _refresh skips them when their pointers are null.
    if (!config.voices().isEmpty())
        add(_buildVoiceSection());
    add(_label(QStringLiteral("参照するページ（1 ページ）"),
               QStringLiteral("この URL のページ 1 枚の内容を AI が読んで回答に使います。サイト全体"
                              "は読み込みません。複数ページにまたがる内容や、空き状況・在庫のように"
                              "変わる情報は「スプレッドシート連携」を使ってください。"),
               LineIcon::globe));
    _knowledgeUrl->setPlaceholderText(QStringLiteral("https://example.jp/faq"));
    _knowledgeUrl->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    add(_field(_knowledgeUrl, QString()));
    add(_buildCaptureSection());
    add(_buildDataSourceSection());
    // The stretch keeps the sections packed at the top when the form is shorter than the page.
    form->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QWidget *ChatRoomAiAgentScreen::_buildPresetSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QWidget *title =
            _label(QStringLiteral("用途プリセット"),
                   QStringLiteral("選ぶと、AIへの指示・挨拶・確認事項に雛形が入ります。その"
                                  "まま編集して使えます。"),
                   LineIcon::label);
    title->setParent(section);
    layout->addWidget(title);
    _presetBox = choiceBox(QStringLiteral("aiPresetChoice"), section);
    // The first item carries null data and stands for no preset. Each later item carries its
    // preset's key.
    _presetBox->addItem(QStringLiteral("（自由設定）"), QVariant());
    for (const auto &[key, preset] : _config->presetTemplates())
        _presetBox->addItem(ShownText::line(preset.label()), key);
    // activated fires only on the user's choice, so the index that _refresh sets doesn't apply a
    // preset again.
    connect(_presetBox.data(), &QComboBox::activated, this, [this](int index) {
        // A null key, whether from the first item or a lapsed box, becomes no preset, which is
        // passed on as an empty optional.
        const QVariant key = _presetBox ? _presetBox->itemData(index) : QVariant();
        std::optional<QString> chosen;
        if (!key.isNull())
            chosen = key.toString();
        runUnawaited(_applyPreset(chosen));
    });
    layout->addWidget(_presetBox);
    return section;
}

QWidget *ChatRoomAiAgentScreen::_buildVoiceSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QWidget *title =
            _label(QStringLiteral("音声（AIの声）"),
                   QStringLiteral("日本語に対応した音声のみを表示しています。「試聴」で声を"
                                  "確認できます。"),
                   LineIcon::volumeUp);
    title->setParent(section);
    layout->addWidget(title);
    _voiceBox = choiceBox(QStringLiteral("aiVoiceChoice"), section);
    // The default item's data is an empty string, matching an empty _selectedVoiceId, so _refresh
    // finds it with findData.
    _voiceBox->addItem(QStringLiteral("（既定の音声）"), QString());
    for (const RoomAiAgentVoice &voice : _config->voices())
        _voiceBox->addItem(ShownText::line(voice.name()), voice.voiceId());
    connect(_voiceBox.data(), &QComboBox::activated, this, [this](int index) {
        // Choosing a voice only records its id; _refresh then enables the preview button according
        // to whether that voice has a sample URL.
        _selectedVoiceId = _voiceBox ? _voiceBox->itemData(index).toString() : QString();
        _refresh();
    });
    layout->addWidget(_voiceBox);
    _previewButton =
            outlinedButton(QStringLiteral("aiVoicePreviewButton"), QStringLiteral("試聴"), section);
    _previewButton->setIconSize(QSize(16, 16));
    // While a sample starts, a small spinner stands where the play icon is.
    auto *spinner = new ProgressRing(appTheme().navy, 16, _previewButton);
    // _refresh finds the spinner by this object name to show it only while a sample is starting.
    spinner->setObjectName(QStringLiteral("aiVoicePreviewSpinner"));
    spinner->move(13, 10);
    spinner->hide();
    connect(_previewButton.data(), &QPushButton::clicked, this,
            [this] { runUnawaited(_playVoicePreview()); });
    layout->addWidget(_previewButton, 0, Qt::AlignLeft);
    return section;
}

// Builds both capture lists, one shared list and one set of lists per purpose, and leaves both in
// the form. _refresh shows exactly one of them according to _purposesMode, so switching back and
// forth loses no typing.
QWidget *ChatRoomAiAgentScreen::_buildCaptureSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);

    auto *switchRow = new QHBoxLayout;
    switchRow->setSpacing(6);
    switchRow->addWidget(RoomSettingsParts::icon(LineIcon::checklist, appTheme().navy, 18, section),
                         0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(4);
    titleRow->addWidget(boldText(QStringLiteral("aiCaptureTitle"),
                                 QStringLiteral("ヒアリング（確認事項）"), section));
    titleRow->addWidget(new SettingHelpIcon(
            QStringLiteral("オフ … どの用件でも同じ項目を伺います。オン … AI が用件を聞き分けて、そ"
                           "の用件の項目だけを伺います。⚠️ "
                           "保存すると、オフにしているほうの内容は"
                           "使われません。"),
            helpUrl(), 18, section));
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    _modeSubtitle = note(QStringLiteral("aiCaptureModeSubtitle"), QString(), section);
    titles->addWidget(_modeSubtitle);
    switchRow->addLayout(titles, 1);
    // The switch starts from the current mode, so a rebuilt form keeps the mode the owner chose.
    _modeSwitch = switchButton(QStringLiteral("aiCaptureModeSwitch"), _purposesMode, section);
    _modeSwitch->setAccessibleName(QStringLiteral("用件ごとに変える"));
    connect(_modeSwitch.data(), &QAbstractButton::toggled, this, [this](bool on) {
        // The other mode's texts stay as they are.
        _purposesMode = on;
        _refresh();
    });
    switchRow->addWidget(_modeSwitch, 0, Qt::AlignVCenter);
    layout->addLayout(switchRow);

    _purposesBox = _buildPurposesSection();
    _purposesBox->setParent(section);
    layout->addWidget(_purposesBox);

    // The shared list box sits directly in the section. Its counter starts at 0/0 and stays hidden
    // until _refresh applies the hub's fields limit.
    _singleListBox = new QWidget(section);
    auto *single = new QVBoxLayout(_singleListBox);
    single->setContentsMargins(0, 0, 0, 0);
    single->setSpacing(2);
    _captureFields->setPlaceholderText(QStringLiteral("お名前, 折り返し先"));
    fitLines(_captureFields, 2);
    single->addWidget(_field(_captureFields, QStringLiteral("確認事項（カンマ区切り）")));
    _fieldsCounter = _counter(0, 0);
    _fieldsCounter->setObjectName(QStringLiteral("aiCaptureFieldsCounter"));
    single->addWidget(_fieldsCounter);
    layout->addWidget(_singleListBox);
    return section;
}

// Builds the boxed list of purposes. Existing rows are moved into it, and it adds the add and
// sample buttons and the counters for purposes and for items in total.
QWidget *ChatRoomAiAgentScreen::_buildPurposesSection()
{
    QFrame *box = sectionBox(QStringLiteral("aiPurposesSection"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(note(QStringLiteral("aiPurposesNote"),
                           QStringLiteral("お名前・電話番号など毎回伺う項目も、各用件に入れてくださ"
                                          "い。"),
                           box));
    _purposeRowsLayout = new QVBoxLayout;
    _purposeRowsLayout->setSpacing(12);
    layout->addLayout(_purposeRowsLayout);
    // Needs _purposeRowsLayout, which is set just above. It calls _refresh before the counters
    // below exist; _setCounter's null check covers that.
    _placePurposeRows();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *add =
            outlinedButton(QStringLiteral("aiAddPurposeButton"), QStringLiteral("用件を追加"), box);
    add->setIcon(lineIcon(LineIcon::plus, appTheme().navy, 16));
    connect(add, &QPushButton::clicked, this, [this] { _addPurpose(); });
    buttons->addWidget(add);
    _sampleButton = outlinedButton(QStringLiteral("aiSampleButton"),
                                   QStringLiteral("サンプルを入れる"), box);
    _sampleButton->setIcon(lineIcon(LineIcon::sparkle, appTheme().navy, 16));
    connect(_sampleButton.data(), &QPushButton::clicked, this,
            [this] { runUnawaited(_applyCaptureSample()); });
    buttons->addWidget(_sampleButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto *totals = new QHBoxLayout;
    totals->addWidget(note(QString(), QStringLiteral("用件"), box));
    _purposesCounter = _counter(0, 0);
    _purposesCounter->setObjectName(QStringLiteral("aiPurposesCounter"));
    totals->addWidget(_purposesCounter);
    totals->addStretch(1);
    totals->addWidget(note(QString(), QStringLiteral("項目の合計"), box));
    _totalCounter = _counter(0, 0);
    _totalCounter->setObjectName(QStringLiteral("aiTotalCounter"));
    totals->addWidget(_totalCounter);
    layout->addLayout(totals);
    return box;
}

// Creates one purpose row owned by the page and hidden until _placePurposeRows puts it into a
// form. Because the page owns it, it survives form rebuilds.
ChatRoomAiAgentScreen::PurposeRow ChatRoomAiAgentScreen::_newPurposeRow(const QString &name,
                                                                        const QString &fields)
{
    PurposeRow purpose;
    purpose.row = new QWidget(this);
    purpose.row->setObjectName(QStringLiteral("aiPurposeRow"));
    purpose.row->hide();
    auto *layout = new QVBoxLayout(purpose.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *first = new QHBoxLayout;
    purpose.name = new QLineEdit(name, purpose.row);
    purpose.name->setObjectName(QStringLiteral("aiPurposeName"));
    purpose.name->setPlaceholderText(QStringLiteral("予約"));
    first->addWidget(_field(purpose.name, QStringLiteral("用件")), 1);
    QToolButton *remove =
            iconButton(QStringLiteral("aiRemovePurposeButton"), LineIcon::bin, appTheme().body,
                       QStringLiteral("この用件を削除"), purpose.row);
    // The row is captured as a QPointer, so a click that arrives after the row is gone does
    // nothing.
    const QPointer<QWidget> row = purpose.row;
    connect(remove, &QToolButton::clicked, this, [this, row] {
        if (row)
            _removePurpose(row);
    });
    first->addWidget(remove, 0, Qt::AlignBottom);
    layout->addLayout(first);

    purpose.fields = new QPlainTextEdit(fields, purpose.row);
    purpose.fields->setObjectName(QStringLiteral("aiPurposeFields"));
    // Tab moves to the next field instead of typing a tab into the list.
    purpose.fields->setTabChangesFocus(true);
    purpose.fields->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    purpose.fields->setPlaceholderText(QStringLiteral("予約希望日時, 人数, メニュー"));
    fitLines(purpose.fields, 2);
    // Only edits to the items refresh; the counters depend on the items, not on the purpose's
    // name.
    connect(purpose.fields.data(), &QPlainTextEdit::textChanged, this, [this] { _refresh(); });
    layout->addWidget(_field(purpose.fields, QStringLiteral("この用件の確認事項（カンマ区切り）")));
    purpose.counter = _counter(0, 0);
    purpose.counter->setObjectName(QStringLiteral("aiPurposeFieldsCounter"));
    purpose.counter->setParent(purpose.row);
    layout->addWidget(purpose.counter);
    return purpose;
}

// Does nothing when no form with a purposes section has been built. Otherwise it appends each live
// row in _purposes order to the rows layout, parented to the layout's box, and shows it. Rows
// whose pointer lapsed are skipped.
void ChatRoomAiAgentScreen::_placePurposeRows()
{
    if (!_purposeRowsLayout)
        return;
    for (const PurposeRow &purpose : std::as_const(_purposes)) {
        if (!purpose.row)
            continue;
        purpose.row->setParent(_purposeRowsLayout->parentWidget());
        _purposeRowsLayout->addWidget(purpose.row);
        purpose.row->show();
    }
    _refresh();
}

// Builds the boxed spreadsheet section: its heading, the public-link warning, and the URL, label,
// search-column and answer-column fields, each with its caption and help.
QWidget *ChatRoomAiAgentScreen::_buildDataSourceSection()
{
    QFrame *box = sectionBox(QStringLiteral("aiDataSourceSection"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->setSpacing(8);
    QWidget *title = _label(QStringLiteral("スプレッドシート連携（公開 CSV）"), dataSourceHelp(),
                            LineIcon::table);
    title->setParent(box);
    layout->addWidget(title);
    auto *warning = new QLabel(QStringLiteral("⚠️ ウェブに公開したシートは、URL "
                                              "を知っていれば誰でも"
                                              "閲覧できます。氏名・電話番号などの個人情報は載せない"
                                              "でください。"),
                               box);
    warning->setObjectName(QStringLiteral("aiDataSourceWarning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(
            QStringLiteral("QLabel { background: #FFF8E1; border: 1px solid #FFB300;"
                           " border-radius: 8px; padding: 8px 10px; color: #5D4037; }"));
    layout->addWidget(warning);
    _dataSourceUrl->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    layout->addWidget(_field(_dataSourceUrl, QStringLiteral("シートの公開 URL（CSV）")));
    _dataSourceLabel->setPlaceholderText(QStringLiteral("予約の空き枠"));
    layout->addWidget(
            _field(_dataSourceLabel, QStringLiteral("このデータは何か"),
                   QStringLiteral("AI が「何を調べられるか」を判断する手がかりになります。")));
    _searchColumns->setPlaceholderText(QStringLiteral("日付, メニュー"));
    layout->addWidget(
            _field(_searchColumns, QStringLiteral("検索に使う列（カンマ区切り）"),
                   QStringLiteral("1 行目の見出しをそのまま書きます。空なら全列から探します。")));
    _displayColumns->setPlaceholderText(QStringLiteral("日付, 時間, 空き"));
    layout->addWidget(_field(_displayColumns, QStringLiteral("答えに使う列（カンマ区切り）"),
                             QStringLiteral("空なら全列を渡します。")));
    return box;
}

// The save button is updated first, and even while loading, because the save bar exists before any
// form does. Everything after that needs a loaded config.
void ChatRoomAiAgentScreen::_refresh()
{
    _saveButton->setText(_saving ? QStringLiteral("保存中…") : QStringLiteral("保存する"));
    _saveButton->setEnabled(!_saving);
    if (!_config)
        return;
    if (_errorLabel) {
        _errorLabel->setText(_error.value_or(QString()));
        _errorLabel->setVisible(_error.has_value());
    }
    if (_presetBox) {
        // The blocker keeps the programmatic index change from emitting the box's change signals.
        const QSignalBlocker quiet(_presetBox);
        _presetBox->setCurrentIndex(
                _selectedPreset ? qMax(0, _presetBox->findData(*_selectedPreset)) : 0);
    }
    if (_voiceBox) {
        const QSignalBlocker quiet(_voiceBox);
        // An id missing from the list gives −1, which leaves the box with no item shown.
        _voiceBox->setCurrentIndex(_voiceBox->findData(_selectedVoiceId));
    }
    if (_previewButton) {
        // Preview needs a sample URL for the selected voice and is disabled while a sample is
        // already starting or playing.
        _previewButton->setEnabled(_selectedVoicePreviewUrl(*_config).has_value() && !_previewing);
        _previewButton->setIcon(_previewing ? QIcon(emptyIcon())
                                            : lineIcon(LineIcon::play, appTheme().navy, 16));
        if (auto *spinner = _previewButton->findChild<QWidget *>("aiVoicePreviewSpinner"))
            spinner->setVisible(_previewing);
    }
    if (_modeSwitch) {
        // Without the blocker, setChecked would emit toggled and run the switch's handler, which
        // calls _refresh again.
        const QSignalBlocker quiet(_modeSwitch);
        _modeSwitch->setChecked(_purposesMode);
    }
    if (_modeSubtitle)
        _modeSubtitle->setText(_purposesMode ? QStringLiteral("用件ごとに変える")
                                             : QStringLiteral("どの用件でも同じ項目を伺う"));
    if (_purposesBox)
        _purposesBox->setVisible(_purposesMode);
    if (_singleListBox)
        _singleListBox->setVisible(!_purposesMode);
    if (_sampleButton)
        _sampleButton->setVisible(_selectedPreset
                                  && !_config->captureSample(*_selectedPreset).isEmpty());
    const RoomAiAgentCaptureLimits &limits = _config->captureLimits();
    // Counts the shared list's items as _split yields them. For example, "name, phone" plus a line
    // "callback" gives 3 pieces; with a limit of 3 the counter shows "3/3" in orange.
    _setCounter(_fieldsCounter, int(_split(_captureFields->toPlainText()).size()), limits.fields());
    _setCounter(_purposesCounter, int(_purposes.size()), limits.purposes());
    _setCounter(_totalCounter, _captureTotalCount(), limits.total());
    // Each purpose row's counter is checked against the per-purpose limit. The total counter comes
    // from _captureTotalCount.
    for (const PurposeRow &purpose : std::as_const(_purposes)) {
        if (purpose.fields)
            _setCounter(purpose.counter, int(_split(purpose.fields->toPlainText()).size()),
                        limits.purposeFields());
    }
}
