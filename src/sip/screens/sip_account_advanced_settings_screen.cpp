/*
 * A form page that edits a copy of AdvancedSettings: codec order and selection, DTMF mode,
 * keep-alive method and interval, and for TLS the bad-certificate switch. Changes go into
 * _settings, while _opened keeps the values the page was opened with. _save checks the interval
 * and pops the page with the edited settings as its result. Codec rows are rebuilt from
 * _settings.codecs after each change, and reordering works through an event filter on each row's
 * drag handle. Codec changes and any non-default DTMF or keep-alive choice need the hub login;
 * without it the change is refused and the login dialog is shown.
 */
#include "sip/screens/sip_account_advanced_settings_screen.h"

#include "sip/screens/login_required_dialog.h"
#include "sip/screens/settings_form_section.h"
#include "theme/app_theme.h"
#include "theme/palette.h"
#include "utils/unawaited.h"
#include "variant/app_variant.h"
#include "variant/brand_terms.h"
#include "widgets/app_bar.h"
#include "widgets/line_icon.h"
#include "widgets/navigator.h"
#include "widgets/setting_help.h"
#include "widgets/switch_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The list order is the combo order, so a combo row and a menu index are the same number.
const QList<QPair<DtmfMode, QString>> &dtmfMenu()
{
    static const QList<QPair<DtmfMode, QString>> menu = {
            {DtmfMode::auto_, QStringLiteral("オート（自動選択）")},
            {DtmfMode::rfc2833, QStringLiteral("RFC 2833 / 4733")},
            {DtmfMode::sipInfo, QStringLiteral("SIP INFO")},
            {DtmfMode::inband, QStringLiteral("in-band（音声帯域内）")},
    };
    return menu;
}

const QList<QPair<KeepAliveMethod, QString>> &keepAliveMenu()
{
    static const QList<QPair<KeepAliveMethod, QString>> menu = {
            {KeepAliveMethod::options, QStringLiteral("OPTIONS")},
            {KeepAliveMethod::crlf, QStringLiteral("CRLF")},
            {KeepAliveMethod::stun, QStringLiteral("STUN")},
            {KeepAliveMethod::none, QStringLiteral("なし（送信しない）")},
    };
    return menu;
}

template<typename Enum>
int menuIndexOf(const QList<QPair<Enum, QString>> &menu, Enum value)
{
    for (int i = 0; i < menu.size(); ++i) {
        if (menu.at(i).first == value)
            return i;
    }
    // A value missing from the menu selects the first row (auto_ or options).
    return 0;
}

QString featureLoginText(const QString &feature)
{
    return feature + QStringLiteral(" を利用するには、")
            + BrandTerms::current().loginRequiredSentence();
}

// An id not in supportedAudioCodecs is shown as the id itself.
QString codecLabel(const QString &id)
{
    for (const AudioCodec &codec : supportedAudioCodecs()) {
        if (codec.id == id)
            return codec.label;
    }
    return id;
}

QLabel *note(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setContentsMargins(4, 0, 4, 0);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().body.name()));
    return label;
}

QWidget *labelled(const QString &label, QWidget *field)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *caption = new QLabel(label);
    caption->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(appTheme().body.name()));
    layout->addWidget(caption);
    layout->addWidget(field);
    return box;
}

} // namespace

// Returns a message for the first rule broken, or nullopt when the text is valid. For example, "
// 30 " passes after trimming. "" or nullopt gives the "enter" message, "+5" and full-width digits
// give the digits message, and "0" or "100" give the range message.
std::optional<QString> validateKeepAliveIntervalText(const std::optional<QString> &text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("送信間隔を入力してください");
    // Only ASCII digits pass, so a sign that toLongLong would accept still fails here.
    const bool digitsOnly = std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool whole = false;
    // whole comes back false when the digits overflow a qlonglong, for example a 20-digit string.
    const qlonglong value = trimmed.toLongLong(&whole);
    if (!digitsOnly || !whole)
        return QStringLiteral("半角数字で入力してください");
    if (value < 1 || value > 99)
        return QStringLiteral("1〜99 秒の範囲で入力してください");
    return std::nullopt;
}

SipAccountAdvancedSettingsScreen::SipAccountAdvancedSettingsScreen(AdvancedSettings settings,
                                                                   QString transport,
                                                                   QWidget *parent)
    : QWidget(parent),
      _opened(std::move(settings)),
      _transport(std::move(transport)),
      _settings(_opened)
{
    setObjectName(QStringLiteral("SipAccountAdvancedSettingsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("詳細設定"), this, this);
    bar->addAction(new GuideHelpButton(AppVariant::usageGuideUrl()));
    layout->addWidget(bar);

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("advancedColumn"));
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(10);

    auto *codecSection = new SettingsFormSection(QStringLiteral("コーデック"));
    _codecRows = new QWidget;
    _codecRows->setObjectName(QStringLiteral("codecRows"));
    _codecLayout = new QVBoxLayout(_codecRows);
    _codecLayout->setContentsMargins(0, 0, 0, 0);
    _codecLayout->setSpacing(0);
    codecSection->addRow(_codecRows);
    columnLayout->addWidget(codecSection);
    columnLayout->addWidget(note(QStringLiteral(
            "使用する音声コーデックと優先順位を設定します。上にあるものほど優先的に使われます。"
            "チェックを外すと無効になります（最低 1 つは必要）。")));

    auto *dtmfSection = new SettingsFormSection(QStringLiteral("DTMF"));
    _dtmfBox = new QComboBox;
    _dtmfBox->setObjectName(QStringLiteral("dtmfMode"));
    for (const auto &entry : dtmfMenu())
        _dtmfBox->addItem(entry.second);
    // The combos are wired to activated, which fires only on the user's choice. Setting the index
    // in code never reaches the handlers.
    _dtmfBox->setCurrentIndex(menuIndexOf(dtmfMenu(), _settings.dtmfMode));
    connect(_dtmfBox, &QComboBox::activated, this,
            &SipAccountAdvancedSettingsScreen::_onDtmfChosen);
    dtmfSection->addRow(SettingsFormSection::fieldRow(
            LineIcon::dialpad, labelled(QStringLiteral("送信方式"), _dtmfBox)));
    columnLayout->addWidget(dtmfSection);
    columnLayout->addWidget(note(QStringLiteral(
            "通話中にダイヤルパッドを押したときの DTMF（プッシュ信号）の送信方式です。"
            "通常は「オート」で問題ありません。")));

    auto *keepAliveSection = new SettingsFormSection(QStringLiteral("Keep-Alive"));
    _methodBox = new QComboBox;
    _methodBox->setObjectName(QStringLiteral("keepAliveMethod"));
    for (const auto &entry : keepAliveMenu())
        _methodBox->addItem(entry.second);
    _methodBox->setCurrentIndex(menuIndexOf(keepAliveMenu(), _settings.keepAliveMethod));
    connect(_methodBox, &QComboBox::activated, this,
            &SipAccountAdvancedSettingsScreen::_onMethodChosen);
    keepAliveSection->addRow(SettingsFormSection::fieldRow(
            LineIcon::refresh, labelled(QStringLiteral("送信方法"), _methodBox)));
    auto *intervalBox = new QWidget;
    auto *intervalLayout = new QVBoxLayout(intervalBox);
    intervalLayout->setContentsMargins(0, 0, 0, 0);
    intervalLayout->setSpacing(2);
    // Typing takes two digits; a longer stored interval is shown whole, so that its save is
    // refused with the field's message instead of keeping its first two digits.
    const QString openedInterval = QString::number(_opened.keepAliveInterval);
    _interval = new QLineEdit;
    _interval->setObjectName(QStringLiteral("keepAliveInterval"));
    _interval->setPlaceholderText(QStringLiteral("1〜99"));
    // The limit is 2, or the stored value's length if longer: a stored 150 allows 3 characters.
    _interval->setMaxLength(std::max(2, int(openedInterval.size())));
    _interval->setText(openedInterval);
    connect(_interval, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Once an edit brings the text down to two characters or fewer, the limit drops back to 2
        // for good.
        if (text.size() <= 2)
            _interval->setMaxLength(2);
    });
    // A message shown by a refused save follows the field from then on: it goes as soon as
    // the field holds a valid interval.
    connect(_interval, &QLineEdit::textChanged, this, [this] {
        // Re-checks only while a message is showing; until the first refused save, typing shows
        // nothing.
        if (!_intervalError->isHidden())
            _showIntervalProblem();
    });
    _interval->setInputMethodHints(Qt::ImhDigitsOnly);
    // The validator lets only ASCII digits be typed, and accepts an empty text so the field can be
    // cleared.
    _interval->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    _interval->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border-radius: 8px;"
                                            " padding: 7px 10px; }")
                                     .arg(appTheme().beige.name()));
    intervalLayout->addWidget(labelled(QStringLiteral("送信間隔（秒）"), _interval));
    _intervalError = new QLabel;
    _intervalError->setObjectName(QStringLiteral("keepAliveIntervalError"));
    _intervalError->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(Palette::documentRed.name()));
    _intervalError->hide();
    intervalLayout->addWidget(_intervalError);
    _intervalRow = SettingsFormSection::fieldRow(LineIcon::clock, intervalBox);
    // The returned divider is kept so that _showIntervalRow hides it together with the row.
    _intervalDivider = keepAliveSection->addRow(_intervalRow);
    columnLayout->addWidget(keepAliveSection);
    columnLayout->addWidget(note(QStringLiteral(
            "Keep-Alive は NAT 越しの接続を維持するために定期的にパケットを送信します。"
            "送信間隔は 1〜99 秒で指定できます。")));

    // The comparison ignores case, so "tls" also shows the section.
    if (_transport.toUpper() == QStringLiteral("TLS")) {
        auto *security = new SettingsFormSection(QStringLiteral("セキュリティ"));
        security->setObjectName(QStringLiteral("securitySection"));
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(QStringLiteral("不正な証明書を許可"));
        title->setStyleSheet(QStringLiteral("font-weight: bold;"));
        texts->addWidget(title);
        texts->addWidget(note(QStringLiteral("自己署名証明書などを許可します（TLS のみ）")));
        rowLayout->addLayout(texts, 1);
        auto *toggle = new SwitchControl;
        toggle->setObjectName(QStringLiteral("allowBadCert"));
        toggle->setChecked(_settings.allowBadCert);
        connect(toggle, &SwitchControl::toggled, this,
                [this](bool on) { _settings.allowBadCert = on; });
        rowLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        security->addRow(SettingsFormSection::fieldRow(LineIcon::lock, row));
        columnLayout->addWidget(security);
    }

    auto *save = new QPushButton(lineIcon(LineIcon::check, Qt::white, 20), QStringLiteral("保存"));
    save->setObjectName(QStringLiteral("advancedSave"));
    save->setFixedHeight(46);
    save->setCursor(Qt::PointingHandCursor);
    connect(save, &QPushButton::clicked, this, &SipAccountAdvancedSettingsScreen::_save);
    columnLayout->addSpacing(6);
    columnLayout->addWidget(save);
    columnLayout->addStretch(1);
    layout->addWidget(SettingsFormSection::scrollingColumn(column), 1);

    // Both calls run last, because they need _codecLayout, _intervalRow and _intervalDivider to
    // exist.
    _rebuildCodecs();
    _showIntervalRow();
}

void SipAccountAdvancedSettingsScreen::_rebuildCodecs()
{
    // takeAt(0) returns null once the layout is empty, which ends the loop.
    while (QLayoutItem *item = _codecLayout->takeAt(0)) {
        // Hidden now and deleted later: a click on one of its boxes may still be handled.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // The old row stays a child of _codecRows until deleteLater runs. Clearing its name
            // keeps findChild in _dropIndexAt from matching it instead of the new row.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    // With a single active codec its box is disabled, so the list can never be unticked to empty.
    const bool canUntick = _settings.codecs.size() > 1;
    for (int index = 0; index < _settings.codecs.size(); ++index) {
        const QString id = _settings.codecs.at(index);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("codec_") + id);
        row->setProperty("codecIndex", index);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 4, 8, 4);
        auto *tick = new QCheckBox(codecLabel(id));
        tick->setObjectName(QStringLiteral("codecCheck"));
        tick->setChecked(true);
        tick->setEnabled(canUntick);
        // The click has already flipped the box. The lambda flips it back without emitting signals
        // and lets _toggleCodec decide; the rebuild then shows the result. A refusal leaves the
        // box as it was.
        connect(tick, &QCheckBox::clicked, this, [this, id, tick](bool on) {
            const QSignalBlocker quiet(tick);
            tick->setChecked(true);
            _toggleCodec(id, on);
        });
        layout->addWidget(tick, 1);
        auto *handle = new QLabel;
        handle->setObjectName(QStringLiteral("codecHandle"));
        // The row's index is stored on the handle so that a press can record which row is being
        // dragged.
        handle->setProperty("codecIndex", index);
        handle->setPixmap(lineIconPixmap(LineIcon::dragHandle, Palette::hintGrey, 22));
        handle->setCursor(Qt::OpenHandCursor);
        handle->setToolTip(QStringLiteral("ドラッグして並べ替え"));
        handle->installEventFilter(this);
        layout->addWidget(handle);
        _codecLayout->addWidget(row);
    }
    // Unused codecs follow in supportedAudioCodecs order, unticked and without handles, so only
    // active codecs can be reordered.
    QStringList others;
    for (const AudioCodec &codec : supportedAudioCodecs()) {
        if (!_settings.codecs.contains(codec.id))
            others.append(codec.id);
    }
    if (others.isEmpty())
        return;
    _codecLayout->addWidget(SettingsFormSection::indentedDivider());
    for (const QString &id : std::as_const(others)) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("codecOff_") + id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 4, 8, 4);
        auto *tick = new QCheckBox(codecLabel(id));
        tick->setObjectName(QStringLiteral("codecCheck"));
        connect(tick, &QCheckBox::clicked, this, [this, id, tick](bool on) {
            const QSignalBlocker quiet(tick);
            tick->setChecked(false);
            _toggleCodec(id, on);
        });
        layout->addWidget(tick, 1);
        _codecLayout->addWidget(row);
    }
}

bool SipAccountAdvancedSettingsScreen::eventFilter(QObject *watched, QEvent *event)
{
    auto *handle = qobject_cast<QWidget *>(watched);
    // Every watched object other than a drag handle gets the default handling.
    if (!handle || handle->objectName() != QStringLiteral("codecHandle"))
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Qt delivers the release to the widget that received the press, so the release
            // arrives on this same handle even after the pointer has moved.
            _draggedIndex = handle->property("codecIndex").toInt();
            handle->setCursor(Qt::ClosedHandCursor);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease && _draggedIndex >= 0) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const int from = _draggedIndex;
        _draggedIndex = -1;
        handle->setCursor(Qt::OpenHandCursor);
        // The release point is mapped into _codecRows, whose coordinates match the row geometries
        // compared in _dropIndexAt.
        const QPoint inRows = handle->mapTo(_codecRows, mouse->position().toPoint());
        const int to = _dropIndexAt(inRows.y());
        // A drop on slot from or from + 1 would leave the order unchanged. With [A, B, C],
        // dragging A onto slot 2 reorders, but slots 0 and 1 do not.
        if (to != from && to != from + 1)
            _onReorderCodec(from, to);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

int SipAccountAdvancedSettingsScreen::_dropIndexAt(int y) const
{
    // Counts the rows whose centre lies above y, giving an insertion slot from 0 to the codec
    // count. A point above every row gives 0, and a point below all of them gives the count.
    int index = 0;
    for (int i = 0; i < _settings.codecs.size(); ++i) {
        const QWidget *row =
                _codecRows->findChild<QWidget *>(QStringLiteral("codec_") + _settings.codecs.at(i));
        if (row && row->geometry().center().y() < y)
            index = i + 1;
    }
    return index;
}

void SipAccountAdvancedSettingsScreen::_toggleCodec(const QString &id, bool enable)
{
    // Without the login nothing changes; the dialog runs without being awaited.
    if (!isLoggedInToHub()) {
        runUnawaited(_showLoginRequiredDialog(QStringLiteral("PCMU 以外のコーデック")));
        return;
    }
    if (enable) {
        if (!_settings.codecs.contains(id))
            _settings.codecs.append(id);
    } else if (_settings.codecs.size() > 1) {
        _settings.codecs.removeAll(id);
    }
    _rebuildCodecs();
}

void SipAccountAdvancedSettingsScreen::_onReorderCodec(int oldIndex, int newIndex)
{
    if (!isLoggedInToHub()) {
        runUnawaited(_showLoginRequiredDialog(QStringLiteral("PCMU 以外のコーデック")));
        return;
    }
    // Taking the item out shifts later items up by one. Moving index 0 to slot 2 in [A, B, C]
    // becomes insert at 1, giving [B, A, C].
    if (oldIndex < newIndex)
        --newIndex;
    if (oldIndex < 0 || oldIndex >= _settings.codecs.size())
        return;
    const QString moved = _settings.codecs.takeAt(oldIndex);
    // qBound keeps the insert position within the shortened list.
    _settings.codecs.insert(qBound(0, newIndex, int(_settings.codecs.size())), moved);
    _rebuildCodecs();
}

void SipAccountAdvancedSettingsScreen::_onMethodChosen(int index)
{
    if (index < 0 || index >= keepAliveMenu().size())
        return;
    const KeepAliveMethod chosen = keepAliveMenu().at(index).first;
    // Without the login only OPTIONS is accepted. Any other choice puts the combo back on the
    // stored method while its signals are blocked.
    if (isLoggedInToHub() || chosen == KeepAliveMethod::options) {
        _settings.keepAliveMethod = chosen;
        _showIntervalRow();
        return;
    }
    const QSignalBlocker quiet(_methodBox);
    _methodBox->setCurrentIndex(menuIndexOf(keepAliveMenu(), _settings.keepAliveMethod));
    runUnawaited(_showLoginRequiredDialog(QStringLiteral("OPTIONS 以外の Keep-Alive 送信方法")));
}

void SipAccountAdvancedSettingsScreen::_onDtmfChosen(int index)
{
    if (index < 0 || index >= dtmfMenu().size())
        return;
    const DtmfMode chosen = dtmfMenu().at(index).first;
    // As with keep-alive, without the login only auto_ is kept; other choices are reverted.
    if (isLoggedInToHub() || chosen == DtmfMode::auto_) {
        _settings.dtmfMode = chosen;
        return;
    }
    const QSignalBlocker quiet(_dtmfBox);
    _dtmfBox->setCurrentIndex(menuIndexOf(dtmfMenu(), _settings.dtmfMode));
    runUnawaited(_showLoginRequiredDialog(QStringLiteral("オート以外の DTMF 送信方式")));
}

void SipAccountAdvancedSettingsScreen::_showIntervalRow()
{
    // The method that sends nothing has no interval, so the row and its divider are hidden.
    const bool shown = _settings.keepAliveMethod != KeepAliveMethod::none;
    _intervalRow->setVisible(shown);
    if (_intervalDivider)
        _intervalDivider->setVisible(shown);
}

bool SipAccountAdvancedSettingsScreen::_showIntervalProblem()
{
    // Validates the field's current text, shows or clears the message, and returns true when there
    // is a problem.
    const std::optional<QString> problem = validateKeepAliveIntervalText(_interval->text());
    _intervalError->setText(problem.value_or(QString()));
    _intervalError->setVisible(problem.has_value());
    return problem.has_value();
}

void SipAccountAdvancedSettingsScreen::_save()
{
    // The interval is the field's unless the method sends nothing; then it stays as opened.
    AdvancedSettings settings = _settings;
    // Starts from the opened interval. With the method set to none, even a field holding junk
    // saves the opened value and shows no message.
    settings.keepAliveInterval = _opened.keepAliveInterval;
    if (settings.keepAliveMethod != KeepAliveMethod::none) {
        if (_showIntervalProblem())
            return;
        // Validation has already limited the text to 1–99, so toInt cannot fail here.
        settings.keepAliveInterval = _interval->text().trimmed().toInt();
    }
    // An empty codec list is replaced by the default codec alone.
    if (settings.codecs.isEmpty())
        settings.codecs = QStringList{defaultAudioCodecId()};
    Navigator::popPage(this, QVariant::fromValue(settings));
}

QCoro::Task<> SipAccountAdvancedSettingsScreen::_showLoginRequiredDialog(QString feature)
{
    // The page may be gone once the dialog and the login page close; the guard keeps update() from
    // touching a deleted widget.
    const QPointer<SipAccountAdvancedSettingsScreen> self(this);
    co_await showLoginRequiredDialog(this, featureLoginText(feature));
    if (self)
        update();
}
