/*
 * Builds the editor for who a room's call rings: one row per member with a ring switch and, only
 * in sequential mode, a seconds field, then a list of outside-number rows that can grow and
 * shrink. Each member row writes its edits straight into the _members copy through lambdas that
 * capture the row's index, so that list's size and order must stay fixed after construction.
 * Forward rows are kept as ForwardRow entries in _forwards, which _addForwardRow appends and
 * _removeForwardRow drops. ringMembers and externalForwards read everything back on demand: they
 * renumber ring order and parse the fields' text at that moment.
 */
#include "chat/screens/ring_targets_editor.h"

#include "chat/screens/room_settings_parts.h"
#include "theme/app_theme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace RoomSettingsParts;

namespace {

// Fixed width in pixels shared by the member and forward seconds fields, so their columns line up.
constexpr int secondsWidth = 64;

// A decimal whole number with an optional sign, blanks around it allowed; none otherwise.
std::optional<int> wholeNumber(const QString &text)
{
    // Anchored, with at most nine digits, so every accepted value fits in an int and toInt cannot
    // overflow. For example, " -30 " trims to "-30" and gives -30, while "1e3", an empty string or
    // ten digits give none.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed.toInt();
}

// The label serves as placeholder, tooltip and accessible name all at once, and the field gets the
// shared field style.
QLineEdit *field(const QString &name, const QString &text, const QString &label, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(label);
    edit->setToolTip(label);
    edit->setAccessibleName(label);
    edit->setStyleSheet(fieldStyle());
    return edit;
}

// A field with its label above it, as the dialog's rows show them.
QWidget *captioned(const QString &label, QLineEdit *edit, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(note(QString(), label, box));
    // Moves the field from the row into this box. The caller's pointer stays valid, so ForwardRow
    // can keep watching the field.
    edit->setParent(box);
    layout->addWidget(edit);
    return box;
}

// An unset timeout becomes empty text, so the field shows its placeholder rather than a number.
QString secondsText(const std::optional<int> &seconds)
{
    return seconds ? QString::number(*seconds) : QString();
}

} // namespace

// Members are taken by value and moved in. Forwards are not stored: their values live only as text
// in the row fields until externalForwards reads them.
RingTargetsEditor::RingTargetsEditor(QList<RoomRingMember> members,
                                     const QList<RoomExternalForward> &forwards, bool sequential,
                                     QWidget *parent)
    : QWidget(parent), _members(std::move(members)), _sequential(sequential)
{
    setObjectName(QStringLiteral("ringTargetsEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(note(QStringLiteral("ringTargetsExplanation"),
                           sequential ? QStringLiteral("上から順に呼び出し、誰も出なければ先頭へ戻"
                                                       "ります。")
                                      : QStringLiteral("いまの着信方式は「一斉呼び出し」なので、参"
                                                       "加者と一緒に全員同時に鳴ります。"),
                           this));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ringTargetsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(220);
    // Created without a parent; setWidget at the end of the constructor gives the scroll area
    // ownership of it.
    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 8, 0);
    rows->setSpacing(8);
    for (int i = 0; i < _members.size(); ++i)
        rows->addWidget(_memberRow(i));
    // The divider only appears when there are member rows above the forwards.
    if (!_members.isEmpty()) {
        auto *divider = new QFrame(list);
        divider->setObjectName(QStringLiteral("ringTargetsDivider"));
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: #DDDDDD;"));
        rows->addWidget(divider);
    }
    // Sits inside the scroll content ahead of the add button, so new forward rows appear above the
    // button. It must exist before the loop below calls _addForwardRow.
    _forwardList = new QVBoxLayout;
    _forwardList->setSpacing(8);
    rows->addLayout(_forwardList);
    for (const RoomExternalForward &forward : forwards)
        _addForwardRow(forward.number(), forward.name().value_or(QString()),
                       secondsText(forward.ringTimeout()));
    QPushButton *add =
            outlinedButton(QStringLiteral("addForwardButton"), QStringLiteral("外線を追加"), list);
    add->setIcon(lineIcon(LineIcon::plus, appTheme().navy, 16));
    // A new row starts blank. If its number is left empty, externalForwards drops it.
    connect(add, &QPushButton::clicked, this, [this] { _addForwardRow({}, {}, {}); });
    rows->addWidget(add, 0, Qt::AlignLeft);
    // The stretch keeps the rows packed at the top when they are shorter than the scroll area.
    rows->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    layout->addWidget(note(QStringLiteral("ringTargetsChargeNote"),
                           QStringLiteral("外線は応答した通話にだけ通話料がかかります。"), this));
}

QSize RingTargetsEditor::sizeHint() const
{
    // As wide as the dialog allows; the window caps it.
    return QSize(640, 420);
}

// index must be a valid position in _members. The lambdas capture the index, not a reference, so
// each edit reads the current entry before replacing it.
QWidget *RingTargetsEditor::_memberRow(int index)
{
    const RoomRingMember &member = _members.at(index);
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ringMemberRow"));
    row->setProperty("userId", member.userId());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(text(QStringLiteral("ringMemberName"), member.name(), row), 1);
    if (_sequential) {
        QLineEdit *seconds = field(QStringLiteral("ringMemberSeconds"),
                                   secondsText(member.ringTimeout()), QStringLiteral("秒"), row);
        seconds->setFixedWidth(secondsWidth);
        // Every keystroke rebuilds the member from the stored one with the newly parsed seconds,
        // keeping its id, name, ring flag and ring order. Text that is not a whole number, such as
        // "abc" or an empty field, stores none.
        connect(seconds, &QLineEdit::textChanged, this, [this, index](const QString &value) {
            const RoomRingMember &edited = _members.at(index);
            _members[index] = RoomRingMember(edited.userId(), edited.name(), edited.ring(),
                                             edited.ringOrder(), wholeNumber(value));
        });
        layout->addWidget(seconds);
        layout->addWidget(note(QString(), QStringLiteral("秒"), row));
    }
    layout->addWidget(note(QString(), QStringLiteral("鳴動"), row));
    QAbstractButton *ring = switchButton(QStringLiteral("ringMemberSwitch"), member.ring(), row);
    ring->setAccessibleName(member.name() + QStringLiteral(" 鳴動"));
    connect(ring, &QAbstractButton::toggled, this,
            [this, index](bool on) { _members[index] = _members.at(index).copyWith(on); });
    layout->addWidget(ring);
    return row;
}

// The row is created without a parent; adding it to _forwardList at the end gives it one. The
// start values are kept only as text, and nothing is parsed until externalForwards.
void RingTargetsEditor::_addForwardRow(const QString &number, const QString &note,
                                       const QString &seconds)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("forwardRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    ForwardRow entry;
    entry.row = row;
    entry.number = field(QStringLiteral("forwardNumber"), number, QStringLiteral("番号"), row);
    // Only a hint to input methods; the typed text itself is not checked here.
    entry.number->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    entry.note = field(QStringLiteral("forwardNote"), note, QStringLiteral("備考"), row);
    // Kept while hidden, so that the ring times go back unchanged.
    entry.seconds = field(QStringLiteral("forwardSeconds"), seconds, QStringLiteral("秒"), row);
    entry.seconds->setFixedWidth(secondsWidth);
    layout->addWidget(captioned(QStringLiteral("番号"), entry.number, row), 3);
    layout->addWidget(captioned(QStringLiteral("備考"), entry.note, row), 2);
    QWidget *secondsBox = captioned(QStringLiteral("秒"), entry.seconds, row);
    // In simultaneous mode the seconds box is hidden but still present, and externalForwards still
    // reads its text.
    secondsBox->setVisible(_sequential);
    layout->addWidget(secondsBox);
    QToolButton *remove = iconButton(QStringLiteral("removeForwardButton"), LineIcon::close,
                                     appTheme().body, QStringLiteral("削除"), row);
    // Captures the row pointer rather than a position, so removal still finds the right entry
    // after earlier rows have gone.
    connect(remove, &QToolButton::clicked, this, [this, row] { _removeForwardRow(row); });
    layout->addWidget(remove, 0, Qt::AlignBottom);
    _forwards.append(entry);
    _forwardList->addWidget(row);
}

// The entry is dropped first, so externalForwards stops reading it at once. The row is hidden
// immediately but deleted later, because its own remove button's click handler is still running.
void RingTargetsEditor::_removeForwardRow(QWidget *row)
{
    _forwards.removeIf([row](const ForwardRow &entry) { return entry.row == row; });
    row->hide();
    row->deleteLater();
}

QList<RoomRingMember> RingTargetsEditor::ringMembers() const
{
    QList<RoomRingMember> members;
    // Rewrites each ring order as the list position; for example, three members come back with
    // orders 0, 1 and 2, whatever they held before.
    for (int i = 0; i < _members.size(); ++i)
        members.append(_members.at(i).copyWith(std::nullopt, i));
    return members;
}

QList<RoomExternalForward> RingTargetsEditor::externalForwards() const
{
    QList<RoomExternalForward> forwards;
    for (const ForwardRow &entry : _forwards) {
        // The QPointer checks return empty text for a field that has been destroyed, and an empty
        // number skips the row.
        const QString number = entry.number ? entry.number->text().trimmed() : QString();
        if (number.isEmpty())
            continue;
        const QString note = entry.note ? entry.note->text().trimmed() : QString();
        // Left untrimmed because wholeNumber trims it.
        const QString seconds = entry.seconds ? entry.seconds->text() : QString();
        forwards.append(RoomExternalForward(
                number, note.isEmpty() ? std::nullopt : std::optional<QString>(note),
                wholeNumber(seconds)));
    }
    return forwards;
}
