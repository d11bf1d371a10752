#pragma once

#include "support/fake_hub.h"
#include "support/screenshot.h"

#include "utils/shown_text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextEdit>

#include <algorithm>

// The hub's answers with every text in them made 300,000 characters long, and what a screen
// then lays out of its texts.
namespace LongTexts {

inline constexpr qsizetype length = 300'000;

// 300,000 characters of a name, a long word without a break and an emoji, again and again: no
// line could show it, and wrapping it finds no place between words.
inline QString text()
{
    static const QString made = [] {
        const QString piece =
                QStringLiteral("長い名前") + QString(190, QLatin1Char('W')) + QStringLiteral("🎉 ");
        QString whole;
        whole.reserve(length + piece.size());
        while (whole.size() < length)
            whole += piece;
        whole.truncate(length);
        return whole;
    }();
    return made;
}

// Whether the hub's `key` holds a text a person reads (a name, a message, a title, a number
// shown as it is), rather than a value the application reads: an address, a time, a kind, a
// key, a token.
inline bool isReadText(const QString &key)
{
    static const QSet<QString> values{"type",
                                      "role",
                                      "status",
                                      "mode",
                                      "category",
                                      "language",
                                      "preset",
                                      "flavor",
                                      "sender_type",
                                      "notification_level",
                                      "token",
                                      "incoming_mode",
                                      "voice_id",
                                      "date",
                                      "no_answer_action",
                                      "sip_uri",
                                      "kind",
                                      "action",
                                      "level",
                                      "schedule_closing_action",
                                      "schedule_weekdays",
                                      "schedule_opening_hour_start",
                                      "schedule_opening_hour_end",
                                      "mime_type",
                                      "state",
                                      "result",
                                      "direction"};
    return !values.contains(key) && !key.endsWith(QLatin1String("_at"))
            && !key.endsWith(QLatin1String("url")) && !key.endsWith(QLatin1String("path"))
            && !key.endsWith(QLatin1String("_id")) && key != QLatin1String("id");
}

// `value` with every read text in it made long.
inline QJsonValue lengthened(const QJsonValue &value, const QString &key)
{
    if (value.isString())
        return isReadText(key) && !value.toString().isEmpty() ? QJsonValue(text()) : value;
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &item : value.toArray())
            array.append(lengthened(item, key));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = lengthened(it.value(), it.key());
        return object;
    }
    return value;
}

// A filter for FakeHub::setAnswerFilter: every JSON answer with its read texts made long.
inline FakeHub::AnswerFilter filter()
{
    return [](const FakeHub::Request &, FakeHub::Response response) {
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        if (document.isNull())
            return response;
        const QJsonValue whole =
                document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        return FakeHub::Response::json(response.status, lengthened(whole, QString()));
    };
}

// What a screen lays out of its texts: the longest text of any one widget (the texts of its
// labels, buttons, fields, drop-downs, list rows and tooltips), which widget that is, and all of
// them together.
struct LaidOut
{
    qsizetype longest = 0;
    qsizetype total = 0;
    // Every widget that lays out more than asked: its class, name, what it was and how long.
    QStringList over;
    qsizetype bound = 0;
};

inline void count(LaidOut &laid, const QWidget *widget, qsizetype size, const char *what)
{
    laid.total += size;
    laid.longest = std::max(laid.longest, size);
    if (size > laid.bound)
        laid.over.append(QStringLiteral("%1 %2 (%3) %4")
                                 .arg(QString::fromLatin1(widget->metaObject()->className()),
                                      widget->objectName(), QString::fromLatin1(what))
                                 .arg(size));
}

// The texts of `root` and the widgets in it that show, and the tooltips of all of them, with
// those longer than `bound`. Fields in `editors` hold what the hub stored for the user to
// change, whole, and are left out.
inline LaidOut laidOut(QWidget *root, qsizetype bound, const QList<const QWidget *> &editors = {})
{
    LaidOut laid;
    laid.bound = bound;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (const QWidget *widget : widgets) {
        count(laid, widget, widget->toolTip().size(), "tooltip");
        if (widget != root && !widget->isVisibleTo(root))
            continue;
        if (editors.contains(widget))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            count(laid, widget, label->text().size(), "text");
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            count(laid, widget, button->text().size(), "text");
        else if (const auto *line = qobject_cast<const QLineEdit *>(widget))
            count(laid, widget, line->text().size(), "text");
        else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
            count(laid, widget, plain->document()->characterCount(), "document");
        else if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
            count(laid, widget, rich->document()->characterCount(), "document");
        else if (const auto *box = qobject_cast<const QComboBox *>(widget)) {
            for (int i = 0; i < box->count(); ++i)
                count(laid, widget, box->itemText(i).size(), "item");
        } else if (const auto *view = qobject_cast<const QAbstractItemView *>(widget); view
                   && view->itemDelegate()
                   && view->itemDelegate()->metaObject()
                           == &QStyledItemDelegate::staticMetaObject) {
            // A view drawing its rows as they are (a view with a delegate of its own lays out
            // what that delegate makes of them, for its own tests).
            const QAbstractItemModel *model = view->model();
            for (int row = 0; model && row < std::min(model->rowCount(), 200); ++row) {
                const QModelIndex index = model->index(row, 0);
                for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
                    count(laid, widget, index.data(role).toString().size(), "row");
            }
        }
    }
    return laid;
}

// How tall the scrolled contents of `root` are, the tallest of its scroll areas but `editors`
// (0: none).
inline int scrolledHeight(QWidget *root, const QList<const QWidget *> &editors = {})
{
    int tallest = 0;
    for (const QAbstractScrollArea *area : root->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisibleTo(root) || editors.contains(area))
            continue;
        const QScrollBar *bar = area->verticalScrollBar();
        tallest = std::max(tallest, bar->maximum() + bar->pageStep());
    }
    return tallest;
}

// Scrolls every scroll area of `root` but `editors` from its top to its end a wheel's step at a
// time, painting at each step; the number of steps.
inline int scrollThrough(QWidget *root, const QList<const QWidget *> &editors = {})
{
    int steps = 0;
    for (QAbstractScrollArea *area : root->findChildren<QAbstractScrollArea *>()) {
        if (!area->isVisibleTo(root) || editors.contains(area))
            continue;
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(bar->minimum());
        while (bar->value() < bar->maximum() && steps < 100'000) {
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            area->viewport()->repaint();
            ++steps;
        }
    }
    return steps;
}

// What any one widget may lay out of the texts it shows: a paragraph's worth with its places to
// break, and the words around it.
inline constexpr qsizetype longestShown = ShownText::paragraphBudget.units
        + ShownText::paragraphBudget.units / ShownText::breakableStep + 200;
// What a message's text may lay out: a message's worth with its places to break.
inline constexpr qsizetype messageShown = ShownText::messageBudget.units
        + ShownText::messageBudget.units / ShownText::breakableStep + 200;
// All the texts of a screen together.
inline constexpr qsizetype allShown = 40'000;

// The checks of one screen, `root`: no widget lays out more than `longest`, all of them no more
// than allShown, its scrolled contents are at most `tallest` high and scrolling through them
// takes at most a step per ten of those pixels; with pictures of its top and end, saved as
// "long_texts_<name>_top" and "_end". `editors` as laidOut takes them.
inline void checkScreen(QWidget *root, const QString &name, int tallest,
                        const QList<const QWidget *> &editors = {},
                        qsizetype longest = longestShown)
{
    QCoreApplication::processEvents();
    QVERIFY(!saveScreenshot(root, QStringLiteral("long_texts_%1_top").arg(name)).isEmpty());
    const LaidOut laid = laidOut(root, longest, editors);
    QVERIFY2(laid.over.isEmpty(), qPrintable(laid.over.join(QStringLiteral("; "))));
    QVERIFY2(laid.total <= allShown, qPrintable(QString::number(laid.total)));
    const int height = scrolledHeight(root, editors);
    QVERIFY2(height <= tallest, qPrintable(QString::number(height)));
    QVERIFY(scrollThrough(root, editors) <= tallest / 10);
    QVERIFY(!saveScreenshot(root, QStringLiteral("long_texts_%1_end").arg(name)).isEmpty());
}

} // namespace LongTexts
