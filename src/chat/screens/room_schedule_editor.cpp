/*
 * Edits a working copy of a room's call schedule, taken from its telephony info, and hands it back
 * as a RoomScheduleUpdate. Every change writes to a member first and then rebuilds the entire
 * scroll content through _redraw; no widget is patched in place. Builds therefore read only the
 * members, and holiday rows can capture their index. Time and date pickers are awaited coroutines
 * that check the editor still exists before they write. update() reads the members, and sends only
 * the switch while the schedule is off.
 */
#include "chat/screens/room_schedule_editor.h"

#include "chat/screens/room_settings_parts.h"
#include "theme/app_theme.h"
#include "utils/unawaited.h"
#include "widgets/date_pick_dialog.h"
#include "widgets/time_pick_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace RoomSettingsParts;

namespace {

// Closing-action values, kept as each combo item's data. A stored value that is neither stays in
// _closingAction and is shown as voicemail until the user picks one.
const QString hangup = QStringLiteral("hangup");
const QString voicemail = QStringLiteral("voicemail");

QString hhmm(QTime time)
{
    // Both fields are padded to two digits, so 9:05 becomes "09:05".
    return QStringLiteral("%1:%2")
            .arg(time.hour(), 2, 10, QLatin1Char('0'))
            .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// An integer piece of a time text; none when it is no number.
std::optional<int> piece(const QStringList &pieces, int index)
{
    bool ok = false;
    // value() gives an empty string past the end, which fails toInt, so a missing piece yields
    // none just as "ab" does.
    const int value = pieces.value(index).trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QToolButton *dayChip(const QString &letter, bool selected, QWidget *parent)
{
    auto *chip = new QToolButton(parent);
    chip->setText(letter);
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFixedSize(38, 32);
    QColor tint = appTheme().navy;
    tint.setAlphaF(0.14);
    // HexArgb keeps the tint's alpha in the style sheet, so a checked chip shows a faint navy fill
    // with a navy border and bold letter.
    chip->setStyleSheet(QStringLiteral("QToolButton { background: white; color: %1;"
                                       " border: 1px solid #C8C8C8; border-radius: 16px; }"
                                       "QToolButton:checked { background: %2; border-color: %1;"
                                       " font-weight: bold; }")
                                .arg(appTheme().navy.name(), tint.name(QColor::HexArgb)));
    return chip;
}

QWidget *switchRow(const QString &name, const QString &label, bool on, QWidget *parent,
                   QAbstractButton **toggle)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text(QString(), label, row), 1);
    *toggle = switchButton(name, on, row);
    (*toggle)->setAccessibleName(label);
    layout->addWidget(*toggle);
    return row;
}

} // namespace

const QList<std::pair<QString, QString>> &RoomScheduleEditor::weekdays()
{
    // Codes are what gets stored and sent; letters are what the chips show. The list order, Monday
    // first, is the chip order.
    static const QList<std::pair<QString, QString>> days{
            {QStringLiteral("mon"), QStringLiteral("月")},
            {QStringLiteral("tue"), QStringLiteral("火")},
            {QStringLiteral("wed"), QStringLiteral("水")},
            {QStringLiteral("thu"), QStringLiteral("木")},
            {QStringLiteral("fri"), QStringLiteral("金")},
            {QStringLiteral("sat"), QStringLiteral("土")},
            {QStringLiteral("sun"), QStringLiteral("日")}};
    return days;
}

QString RoomScheduleEditor::_ymd(QDate date)
{
    // The year is not padded, while month and day are padded to two digits.
    return QStringLiteral("%1-%2-%3")
            .arg(date.year())
            .arg(date.month(), 2, 10, QLatin1Char('0'))
            .arg(date.day(), 2, 10, QLatin1Char('0'));
}

RoomScheduleEditor::RoomScheduleEditor(const RoomTelephonyInfo &telephony, QWidget *parent)
    : QWidget(parent),
      _enabled(telephony.scheduleEnabled()),
      _start(telephony.scheduleOpeningHourStart()),
      _end(telephony.scheduleOpeningHourEnd()),
      _closingAction(telephony.scheduleClosingAction()),
      _syncJapaneseHolidays(telephony.syncJapaneseHolidays())
{
    setObjectName(QStringLiteral("scheduleEditor"));
    // Weekdays are deduplicated, keeping each code where it first appears.
    for (const QString &code : telephony.scheduleWeekdays()) {
        if (!_weekdays.contains(code))
            _weekdays.append(code);
    }
    for (const RoomHoliday &holiday : telephony.holidays())
        _holidays.append({holiday.date(), holiday.name()});
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("scheduleScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral(
            "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(_scroll);
    _redraw();
}

QSize RoomScheduleEditor::sizeHint() const
{
    const QWidget *content = _scroll->widget();
    // Without content the height falls back to 200. Otherwise the hint follows the content plus 8,
    // up to 560, with taller content left to scroll.
    const int height = content ? content->sizeHint().height() : 200;
    return QSize(420, qMin(height + 8, 560));
}

void RoomScheduleEditor::_redraw()
{
    // The scroll position is read before the swap and put back after it, so a change far down the
    // page does not jump to the top.
    const int scrolled = _scroll->verticalScrollBar()->value();
    // The old content may hold the control whose signal is being handled: it goes later.
    if (QWidget *old = _scroll->takeWidget()) {
        // Hidden at once, so the old content does not show beside the new one until it is deleted.
        old->hide();
        old->deleteLater();
    }
    _scroll->setWidget(_buildContent());
    _scroll->verticalScrollBar()->setValue(scrolled);
    // The content height may have changed, so sizeHint is asked for again.
    updateGeometry();
}

QWidget *RoomScheduleEditor::_buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("scheduleContent"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 8, 0);
    layout->setSpacing(10);
    QAbstractButton *enabled = nullptr;
    layout->addWidget(switchRow(QStringLiteral("scheduleEnabledSwitch"),
                                QStringLiteral("スケジュールを有効にする"), _enabled, content,
                                &enabled));
    connect(enabled, &QAbstractButton::toggled, this, [this](bool on) {
        _enabled = on;
        _redraw();
    });
    // Switching off hides the other controls, and the values they held stay in the members.
    if (!_enabled) {
        // The other values wait in the copy until the schedule is switched on again.
        return content;
    }

    layout->addWidget(note(QString(), QStringLiteral("営業曜日"), content));
    auto *days = new QHBoxLayout;
    days->setSpacing(6);
    for (const auto &[code, letter] : weekdays()) {
        QToolButton *chip = dayChip(letter, _weekdays.contains(code), content);
        chip->setObjectName(QStringLiteral("weekdayChip_") + code);
        connect(chip, &QToolButton::toggled, this,
                [this, code = code](bool on) { _toggleWeekday(code, on); });
        days->addWidget(chip);
    }
    days->addStretch(1);
    layout->addLayout(days);

    auto *hours = new QHBoxLayout;
    hours->setSpacing(8);
    QPushButton *start = outlinedButton(QStringLiteral("openingStartButton"),
                                        QStringLiteral("開始 ") + _start, content);
    QPushButton *end = outlinedButton(QStringLiteral("openingEndButton"),
                                      QStringLiteral("終了 ") + _end, content);
    connect(start, &QPushButton::clicked, this, [this] { runUnawaited(_pickOpening(true)); });
    connect(end, &QPushButton::clicked, this, [this] { runUnawaited(_pickOpening(false)); });
    hours->addWidget(start, 1);
    hours->addWidget(end, 1);
    layout->addLayout(hours);

    layout->addWidget(note(QString(), QStringLiteral("時間外の動作"), content));
    auto *closing = new QComboBox(content);
    closing->setObjectName(QStringLiteral("closingActionChoice"));
    closing->addItem(QStringLiteral("留守電"), voicemail);
    closing->addItem(QStringLiteral("切断"), hangup);
    closing->setCurrentIndex(_closingAction == hangup ? 1 : 0);
    // activated fires only on a user choice, so the setCurrentIndex above does not trigger a
    // rebuild.
    connect(closing, &QComboBox::activated, this, [this, closing](int) {
        const QString chosen = closing->currentData().toString();
        // An item without data falls back to voicemail.
        _closingAction = chosen.isEmpty() ? voicemail : chosen;
        _redraw();
    });
    layout->addWidget(closing);

    QAbstractButton *sync = nullptr;
    layout->addWidget(switchRow(QStringLiteral("holidaySyncSwitch"),
                                QStringLiteral("日本の祝日を自動で休業にする"),
                                _syncJapaneseHolidays, content, &sync));
    connect(sync, &QAbstractButton::toggled, this, [this](bool on) {
        _syncJapaneseHolidays = on;
        _redraw();
    });

    auto *manual = new QHBoxLayout;
    manual->addWidget(note(QString(), QStringLiteral("手動の休業日"), content), 1);
    QToolButton *add = textButton(QStringLiteral("addHolidayButton"), QStringLiteral("＋ 追加"),
                                  appTheme().navy, content);
    connect(add, &QToolButton::clicked, this, [this] { runUnawaited(_addHoliday()); });
    manual->addWidget(add);
    layout->addLayout(manual);

    for (int i = 0; i < _holidays.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(text(QStringLiteral("holidayDate"), _holidays.at(i).date, content));
        auto *name = new QLineEdit(_holidays.at(i).name.value_or(QString()), content);
        name->setObjectName(QStringLiteral("holidayName"));
        name->setPlaceholderText(QStringLiteral("名称（任意）"));
        name->setStyleSheet(fieldStyle());
        // Typing a name changes the member without a rebuild, so the field keeps its focus and
        // cursor. An emptied name is stored as none.
        connect(name, &QLineEdit::textChanged, this, [this, i](const QString &value) {
            // The index check keeps a signal from older content, which may still arrive after rows
            // were removed, from writing past the end.
            if (i < _holidays.size())
                _holidays[i].name = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        });
        row->addWidget(name, 1);
        QToolButton *remove = iconButton(QStringLiteral("removeHolidayButton"), LineIcon::close,
                                         appTheme().body, QStringLiteral("削除"), content);
        connect(remove, &QToolButton::clicked, this, [this, i] {
            // Removal renumbers the rows after it, and the rebuild gives each new row a lambda
            // with its new index.
            if (i < _holidays.size())
                _holidays.removeAt(i);
            _redraw();
        });
        row->addWidget(remove);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    return content;
}

void RoomScheduleEditor::_toggleWeekday(const QString &code, bool on)
{
    // Chosen days join at the end; the stored ones keep their places.
    if (on && !_weekdays.contains(code))
        _weekdays.append(code);
    else if (!on)
        _weekdays.removeAll(code);
    _redraw();
}

QCoro::Task<> RoomScheduleEditor::_pickOpening(bool start)
{
    // The dialog spins while awaiting, and the editor may be destroyed meanwhile. The guard stops
    // the write to freed members.
    QPointer<RoomScheduleEditor> self = this;
    QString current = _end;
    if (start)
        current = _start;
    const std::optional<QString> picked = co_await _pickTime(current);
    if (!self || !picked)
        co_return;
    if (start)
        _start = *picked;
    else
        _end = *picked;
    _redraw();
}

QCoro::Task<std::optional<QString>> RoomScheduleEditor::_pickTime(QString value)
{
    const QStringList pieces = value.split(QLatin1Char(':'));
    // "9:30" opens at 9:30, text without numbers opens at 9:00, and "25:00" makes an invalid time
    // that falls back to 9:00.
    QTime initial(piece(pieces, 0).value_or(9), piece(pieces, 1).value_or(0));
    if (!initial.isValid())
        initial = QTime(9, 0);
    const std::optional<QTime> picked = co_await pickTimeOfDay(this, initial);
    // A cancelled dialog gives none, and the caller then leaves the time unchanged.
    if (!picked)
        co_return std::nullopt;
    co_return hhmm(*picked);
}

QCoro::Task<> RoomScheduleEditor::_addHoliday()
{
    QPointer<RoomScheduleEditor> self = this;
    const QDate first(2020, 1, 1);
    const QDate last(2100, 1, 1);
    // The dialog opens on today and limits the choice to the first and last dates.
    const std::optional<QDate> picked = co_await pickDate(this, QDate::currentDate(), first, last);
    if (!self || !picked)
        co_return;
    // Neither sorted nor checked for repeats.
    Holiday holiday;
    // The date is stored as text in the same form the other holidays use, and the name stays empty
    // until typed.
    holiday.date = _ymd(*picked);
    _holidays.append(holiday);
    _redraw();
}

RoomScheduleUpdate RoomScheduleEditor::update() const
{
    RoomScheduleUpdate update;
    update.enabled = _enabled;
    // While the schedule is off only the flag is set, and every other field keeps its default.
    if (!_enabled)
        return update;
    update.weekdays = _weekdays;
    update.openingHourStart = _start;
    update.openingHourEnd = _end;
    update.closingAction = _closingAction;
    update.syncJapaneseHolidays = _syncJapaneseHolidays;
    QList<RoomHoliday> holidays;
    for (const Holiday &holiday : _holidays)
        holidays.append(RoomHoliday(holiday.date, holiday.name));
    update.holidays = holidays;
    return update;
}
