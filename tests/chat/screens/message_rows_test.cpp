/*
 * Qt Test suite that drives a chat room screen against a fake hub and checks how message rows lay
 * out, draw and respond to clicks, menus, reactions, profiles and attachments. Tests call open()
 * to serve a first page of messages, push a ChatRoomScreen through the navigator and wait until
 * members and messages have loaded. Helpers then find a row by message id, ask the row delegate
 * for its layout at the row's current width, and turn parts of that layout into viewport points to
 * click or hover. init() builds the realtime fixture, the fake chat hub, hooks for opening and
 * saving files, and a fixed-size overlay window; cleanup() tears them down in the reverse order,
 * so every test starts from the same state. Assertions read the message model, the requests the
 * fake hub recorded, visible widgets found by object name, and saved screenshots.
 */
#include "support/app_dialog_probe.h"
#include "support/app_message_probe.h"
#include "support/browser_stub.h"
#include "support/fake_chat_hub.h"
#include "support/held_thread_pool.h"
#include "support/loop_stall_probe.h"
#include "support/picture_files.h"
#include "support/realtime_fixture.h"
#include "support/screenshot.h"
#include "support/settle.h"
#include "support/short_change_wait.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "chat/fax/fax_send_screen.h"
#include "chat/screens/chat_room_screen.h"
#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/screens/message_list_view.h"
#include "chat/screens/message_row_delegate.h"
#include "chat/widgets/avatar_image_cache.h"
#include "chat/widgets/emoji_picker.h"
#include "chat/widgets/user_profile_sheet.h"
#include "chat/widgets/zoomable_image_page.h"
#include "theme/app_theme.h"
#include "utils/download_folder.h"
#include "utils/local_file_actions.h"
#include "utils/outside_picture.h"
#include "utils/shown_text.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using std::chrono::milliseconds;

namespace {

using Response = FakeHub::Response;
// The room every test opens; channel is that room's private channel, which open() has the fixture
// sign before the screen exists.
constexpr qint64 roomId = 12;
// The logged-in user's id: messages whose userId is me are the user's own rows, which offer edit
// and delete and carry the sent mark.
constexpr qint64 me = 7;
const QString channel = QStringLiteral("private-chat.room-12");
// The two emoji used as reaction keys; thumbs is also repeated to build long emoji-only texts,
// each one a surrogate pair of two UTF-16 code units.
const QString thumbs = QStringLiteral("👍");
const QString pray = QStringLiteral("🙏");

// Builds one reaction entry the way the hub sends it: emoji, total count, whether the current user
// is among the reactors, and the reactors' names. Count and names are independent, so
// reaction(pray, 1, false, QJsonArray()) gives a chip that shows one reaction but lists nobody,
// which showsWhoReacted relies on.
QJsonObject reaction(const QString &emoji, int count, bool mine, const QJsonArray &users)
{
    return QJsonObject{
            {"emoji", emoji}, {"count", count}, {"reacted_by_me", mine}, {"users", users}};
}

// Starts from the fake hub's standard message JSON and copies every key of changes over it,
// replacing keys already present. Passing {"id", null} thus makes a message without a confirmed
// id, and {"content", ...} or {"sender", ...} swaps the text or the name.
QJsonObject message(qint64 id, qint64 userId, const QString &sender, const QString &content,
                    const QJsonObject &changes = QJsonObject())
{
    QJsonObject json = FakeChatHub::messageJson(id, userId, sender, content);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

// The "attachments" key expects an array, so a single attachment object is wrapped in a
// one-element array.
QJsonArray attachment(const QJsonObject &fields)
{
    return QJsonArray{fields};
}

// A 200 answer to the messages route holding data as the page's rows plus a storage quota that is
// not over; an empty data array means there is nothing older.
Response page(const QJsonArray &data)
{
    return Response::json(200,
                          QJsonObject{{"messages", QJsonObject{{"data", data}}},
                                      {"storage_quota", QJsonObject{{"over", false}}}});
}

// Answers the room-users route with three members, 3 as owner and 7 and 8 as members; open() waits
// until the screen holds exactly these three.
Response members()
{
    return Response::json(
            200,
            QJsonObject{{"users",
                         QJsonArray{FakeChatHub::userJson(3, "山田 太郎", "owner"),
                                    FakeChatHub::userJson(7, "佐藤 花子", "member"),
                                    FakeChatHub::userJson(8, "高橋 健一", "member")}}});
}

// Body of a reaction-toggle answer: the message's whole reaction list after the change, which
// aChipTogglesTheReactionWhenTheHubAnswers expects the model to take over.
Response reactionsAnswer(const QJsonArray &reactions)
{
    return Response::json(200, QJsonObject{{"reactions", reactions}});
}

// Percent-encodes the whole storage path, slashes and spaces included, so "chat/1/a b.png" becomes
// "chat%2F1%2Fa%20b.png", the form the image-proxy and download routes carry.
QString encoded(const QString &path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(path));
}

// navigator()->push() yields a Task<QVariant>; this coroutine awaits it and drops the value, so
// the push can be held in the Task<> member _pushed until cleanup() resets it.
QCoro::Task<> ignored(QCoro::Task<QVariant> task)
{
    co_await std::move(task);
}

} // namespace

// The rows of the conversation of room 12 as user 7 and what can be done with them: the text
// drawn safely, reactions, the message action sheet, the sender's profile and the attachments,
// against the fake hub.
class MessageRowsTest : public QObject
{
    Q_OBJECT

private:
    // Owns the fake hub and the login; made first in init() and reset last in cleanup(), after
    // _chat, which is built on its hub.
    std::unique_ptr<RealtimeFixture> _world;
    // Chat routes and canned answers layered on _world's hub; every seen() count reads its
    // recorded requests.
    std::unique_ptr<FakeChatHub> _chat;
    // The top-level window whose navigator hosts the pushed screens; init() sizes it to 420 by
    // 760, which fixes the list width the layout assertions measure against.
    std::unique_ptr<OverlayHost> _host;
    // A QPointer, which becomes null if the screen is deleted after cleanup() pops it; valid only
    // after open().
    QPointer<ChatRoomScreen> _screen;
    QCoro::Task<> _pushed;
    // Paths the replaced file opener received, in order; a download counts as stored and opened
    // once a path lands here.
    QStringList _opened;
    // Paths the replaced save-as hook received; downloadsIntoThePrivateFolder expects none, since
    // a download opens directly.
    QStringList _offered;

    FakeHub &hub() const { return _world->hub; }
    FakeChatHub &chat() const { return *_chat; }
    Navigator *navigator() const { return _host->navigator(); }
    // The current screen's message list; like every helper below it needs open() to have run.
    MessageListView *list() const { return _screen->messageList(); }

    // Serves messages as page one, creates the room screen and pushes it, then waits for both
    // loads. Afterwards the default page is made empty, so any further page request returns
    // nothing; init() must have run, since the hub and host it uses come from there.
    void open(const QJsonArray &messages)
    {
        chat().setDefault(FakeChatHub::messages(roomId), page(messages));
        ChatRoomScreen::Options options;
        options.realtime = RealtimeFixture::quickSettings(milliseconds(40));
        // Prepared before the screen is created, so the signature for the room's private channel
        // is already in place when the screen connects.
        _world->signNext(1, channel);
        _screen = new ChatRoomScreen(
                ChatRoom::fromJson(FakeChatHub::roomJson(roomId, QStringLiteral("営業部"))),
                options);
        // The push task is kept in _pushed rather than dropped, and is released in cleanup() after
        // the navigator pops back.
        _pushed = ignored(navigator()->push(_screen));
        // QTRY polls while running the event loop, so the screen's member and message requests are
        // served during the wait; if either count never matches, the test fails at the default
        // timeout.
        QTRY_COMPARE(_screen->roomUsers().size(), 3);
        QTRY_COMPARE(_screen->messageModel()->count(), messages.size());
        // The conversation is the room's only page: older pages are empty, so a row deleted
        // near the top is not brought back by the next older page.
        chat().setDefault(FakeChatHub::messages(roomId), page(QJsonArray()));
    }

    // Linear scan of the model for the row holding message id; returns -1 when absent, so callers
    // expect the id to be one that was opened.
    int rowOf(qint64 id) const
    {
        const MessageListModel *model = _screen->messageModel();
        for (int row = 0; row < model->count(); ++row) {
            if (model->messageAt(row).id() == id)
                return row;
        }
        return -1;
    }

    // Asks the delegate for the row's layout at the row's current width; wrapping, bubble size and
    // every rect read from it depend on that width.
    std::shared_ptr<const MessageRowLayout> layoutOf(qint64 id) const
    {
        const int row = rowOf(id);
        return _screen->rowDelegate()->layoutOf(list()->model()->index(row, 0),
                                                list()->rowRect(row).width());
    }

    // Scrolls the row into sight and answers where `part` of it (in row coordinates) is.
    QPoint pointOf(qint64 id, const QRectF &part) const
    {
        const int row = rowOf(id);
        // Placing the row's top at the viewport's top puts its rect inside the viewport for the
        // tests' short rows; it also brings thumbnails into view, which is why some tests call
        // pointOf only to start an image fetch.
        list()->scrollTo(list()->model()->index(row, 0), QAbstractItemView::PositionAtTop);
        const QRect rect = list()->rowRect(row);
        // Row coordinates are offset by the row's top-left; e.g. a row at (0, 0) and a part
        // QRectF(100, 20, 40, 20) give the point (120, 30), and fractional centres are rounded by
        // toPoint().
        return rect.topLeft() + part.center().toPoint();
    }

    // Clicks land on the list's viewport, where rows are drawn and mouse presses are handled; the
    // right button opens the action sheet on a bubble, the fax offer on an image and the reactors
    // list on a chip.
    void clickOn(qint64 id, const QRectF &part, Qt::MouseButton button = Qt::LeftButton) const
    {
        QTest::mouseClick(list()->viewport(), button, {}, pointOf(id, part));
    }

    // Returns the first visible descendant of the host window with that object name and type T,
    // skipping hidden ones; nullptr when none is shown, so QTRY_VERIFY(!shown(name)) waits for a
    // sheet to close.
    template<typename T = QWidget>
    T *shown(const QString &name) const
    {
        for (T *widget : _host->findChildren<T *>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // Clicks the centre of the visible button with that name and reports whether one was found;
    // [[nodiscard]] so every call is checked inside QVERIFY.
    [[nodiscard]] bool press(const QString &name) const
    {
        auto *button = shown<QAbstractButton>(name);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        return true;
    }

    // Number of requests the fake chat hub has recorded on route; init() clears the hub's requests
    // so setup traffic is not counted.
    int seen(const HubRoute &route) const { return int(chat().seen(route).size()); }

    // Four messages: 401 from the owner, mentioning the user and @all, with a thumbs chip of two
    // named reactors that includes the user and a pray chip of one with no names; 402, the user's
    // own; 404 with an image; 405 with only a PDF and no text. Id 403 is left free for tests that
    // add a message of their own.
    static QJsonArray conversation()
    {
        return QJsonArray{
                message(401, 3, "山田 太郎",
                        "おはようございます。@佐藤 花子 さん、@all 本日の定例は10時からです。",
                        QJsonObject{{"reactions",
                                     QJsonArray{reaction(thumbs, 2, true,
                                                         QJsonArray{"山田 太郎", "佐藤 花子"}),
                                                reaction(pray, 1, false, QJsonArray())}}}),
                message(402, me, "佐藤 花子", "承知しました！資料は前日までに共有します"),
                message(404, 8, "高橋 健一", "現場の写真です",
                        QJsonObject{{"attachments",
                                     attachment(QJsonObject{{"path", "chat/1/a b.png"},
                                                            {"name", "a b.png"},
                                                            {"type", "image"}})}}),
                message(405, 8, "高橋 健一", QString(),
                        QJsonObject{{"attachments",
                                     attachment(QJsonObject{{"path", "rooms/5/report.pdf"},
                                                            {"name", "report.pdf"},
                                                            {"type", "pdf"}})}}),
        };
    }

private Q_SLOTS:
    // The app theme is applied once for the whole run, so colours such as the delete button's red
    // match what the app draws.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        // The fixture must be started and logged in as me before the fake chat hub is built on its
        // hub.
        _world = std::make_unique<RealtimeFixture>();
        QVERIFY(_world->started);
        QVERIFY(_world->logIn(me));
        _chat = std::make_unique<FakeChatHub>(hub());
        chat().serveAccount();
        chat().serveRoom(roomId);
        chat().setDefault(FakeChatHub::roomUsers(roomId), members());
        // A solid-colour PNG for the conversation's image attachment, served through the image
        // proxy at its encoded path.
        chat().setDefault(FakeChatHub::imageProxy(encoded("chat/1/a b.png")),
                          Response::raw(200, solidPng(QColor(70, 130, 180), 240), "image/png"));
        // Rows and sheets here belong to the chat variant; cleanup() sets the sip variant back.
        AppVariant::setCurrent(AppVariant::chat);
        // The image cache is shared across tests, so a picture loaded or refused earlier would
        // otherwise carry its state into picturesFromOutsideShowOrFallBack.
        AvatarImageCache::instance().clear();
        // The emoji an earlier test picked would open the full picker on the recent ones.
        EmojiPicker::clearRecentEmoji();
        // Starting from an absent download folder lets aFailedDownloadShowsOneBanner check that no
        // file was written and the permission check see a folder this test created.
        QDir(DownloadFolder::path()).removeRecursively();
        _opened.clear();
        _offered.clear();
        // Replaces the platform opener: records the path and reports success, so a download opens
        // nothing on the machine and the test learns where the file went.
        LocalFileActions::setOpenerForTest([this](const QString &path) {
            _opened.append(path);
            return true;
        });
        LocalFileActions::setSaveAsForTest([this](const QString &path) { _offered.append(path); });
        _host = std::make_unique<OverlayHost>();
        // A plain root page gives popUntilFirst() in cleanup() a page to return to under every
        // pushed screen.
        navigator()->setRoot(new QWidget);
        _host->resize(420, 760);
        _host->show();
        // Geometry read later (viewport width, row rects, screenshots) is only meaningful once the
        // window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
        // Dropped last, so seen() and requestsTo() count only what each test itself causes.
        hub().clearRequests();
    }

    void cleanup()
    {
        navigator()->popUntilFirst();
        // Delivers pending deferred deletions so popped screens are destroyed now, while the hub
        // and fixture they talk to still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        _pushed = QCoro::Task<>();
        _host.reset();
        LocalFileActions::setOpenerForTest({});
        LocalFileActions::setSaveAsForTest({});
        AppVariant::setCurrent(AppVariant::sip);
        // The chat layer goes before the fixture because it wraps the fixture's hub.
        _chat.reset();
        _world.reset();
    }

    // Markup, a script link and one very long line are drawn as the text they are, open
    // nothing and stay inside the list.
    void drawsWhatWasTypedAsPlainText()
    {
        // One character repeated 5,000 times with no space, so wrapping cannot break at a word
        // boundary.
        const QString longLine = QString(5000, QChar(0x3042));
        const QString typed =
                QStringLiteral("<b>x</b> javascript:alert(1) https://example.jp/a ") + longLine;
        open(QJsonArray{message(403, 3, "山田 太郎", typed)});
        const auto layout = layoutOf(403);
        QCOMPARE(layout->text()->text(), typed);
        QList<QString> links;
        // Only spans of kind link count: the https URL becomes one, while the markup and the
        // javascript text stay plain text.
        for (const MentionText::Span &span : layout->spans()) {
            if (span.kind == MentionText::Span::Kind::link)
                links.append(span.target);
        }
        QCOMPARE(links, QList<QString>{QStringLiteral("https://example.jp/a")});
        const int width = list()->viewport()->width();
        QVERIFY(layout->bubble().right() <= width);
        // The bubble is held to two thirds of the viewport width, with one pixel allowed for
        // rounding.
        QVERIFY(layout->bubble().width() <= width * 0.66 + 1);
        QVERIFY(layout->height() > 2000); // the long line wraps instead of running off

        // The stub accepts all three schemes and records each URL it is asked to open, so a
        // javascript URL treated as a link would show up in opened.
        BrowserStub browser(
                {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("javascript")});
        const QTextLine first = layout->text()->lineAt(0);
        const QPointF origin = layout->textOrigin();
        // Text-layout coordinates are shifted by textOrigin into row coordinates; x goes 2 px past
        // the character's start so the click falls inside it, y is the middle of the first line.
        auto clickAtCharacter = [&](int position) {
            const qreal x = first.cursorToX(position) + 2;
            const QRectF spot(origin.x() + x, origin.y() + first.y() + first.height() / 2, 1, 1);
            clickOn(403, spot);
        };
        // "javascript" starts at index 9, after the eight characters of "<b>x</b>" and a space, so
        // this clicks position 11 inside it; position 1 is inside "<b>".
        clickAtCharacter(int(typed.indexOf("javascript")) + 2);
        clickAtCharacter(1);
        QCOMPARE(browser.opened.size(), 0);
        // The link sits on the first line only when it fits there; find the line that holds it.
        const int linkAt = int(typed.indexOf("https")) + 3;
        const QTextLine line = layout->text()->lineForTextPosition(linkAt);
        // The position is mapped through the line that holds it, not the first line, because the
        // long text may push the URL onto a later line.
        const QRectF spot(origin.x() + line.cursorToX(linkAt),
                          origin.y() + line.y() + line.height() / 2, 1, 1);
        clickOn(403, spot);
        // QTRY because the browser may be asked only once the event loop turns after the click.
        QTRY_COMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.first(), QUrl("https://example.jp/a"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_rows_plain_text")).isEmpty());
    }

    // Ordinary messages, emoji and all, are shown whole, by another user and as the user's own
    // alike; the row offers no note.
    void ordinaryMessagesAreShownWhole_data()
    {
        QTest::addColumn<QString>("text");
        const QString greeting = QStringLiteral("おめでとうございます");
        // Each row's text repeats short runs, including multi-code-point emoji such as joined
        // sequences, flags and keycaps, to lengthen ordinary messages without passing the display
        // limit.
        QTest::newRow("a greeting with 10 emoji")
                << QStringLiteral("了解です") + thumbs.repeated(10);
        QTest::newRow("a greeting with 50 bows")
                << greeting + QStringLiteral("🙇‍♀️").repeated(50);
        QTest::newRow("a greeting with 100 bows")
                << greeting + QStringLiteral("🙇‍♀️").repeated(100);
        QTest::newRow("a greeting with 100 emoji of every kind") << greeting
                        + QStringLiteral("🎉👍🏽🙇‍♀️🇯🇵1️⃣").repeated(20);
        QTest::newRow("kaomoji")
                << QStringLiteral("ありがとう(＾▽＾)／ よろしく(￣▽￣)ノ ").repeated(8);
        QTest::newRow("flags") << QStringLiteral("🇯🇵🇺🇸🇬🇧🇫🇷🇩🇪").repeated(20);
        QTest::newRow("families")
                << QStringLiteral("家族旅行👨‍👩‍👧‍👦").repeated(30);
        QTest::newRow("japanese with stars and notes")
                << QStringLiteral("★本日のおすすめ★ 新曲♪ ✓確認済み ☎内線 ").repeated(20);
        QTest::newRow("400 letters of japanese with emoji")
                << QStringLiteral("明日の会議は10時からです😊よろしくお願いします🙏").repeated(16);
    }

    void ordinaryMessagesAreShownWhole()
    {
        QFETCH(QString, text);
        // The same text as another member's message and as the user's own, so both row styles are
        // checked.
        open(QJsonArray{message(401, 3, "山田 太郎", text), message(402, me, "佐藤 花子", text)});
        for (const qint64 id : {401, 402}) {
            const auto layout = layoutOf(id);
            // None of these is cut, the layout holds the exact text and no note is attached.
            QVERIFY(!layout->isTextCut());
            QCOMPARE(layout->text()->text(), text);
            QVERIFY(!layout->note());
        }
        // A single data row saves a screenshot, so the file is not overwritten by each case.
        if (QTest::currentDataTag() == QByteArray("a greeting with 100 emoji of every kind"))
            QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_rows_ordinary_emoji"))
                             .isEmpty());
    }

    // Whatever a message from outside holds, a row lays out a bounded part of it: the text up
    // to the display limit, each one-line text (name, quote, file name, reaction) up to a line's
    // worth, a bounded number of attachments and reaction chips; the note says what was left
    // out, and the record keeps everything.
    void aRowLaysOutABoundedPartOfWhatCame_data()
    {
        QTest::addColumn<QJsonObject>("changes");
        // At most this many code units of the text, and of each one-line text, are laid out.
        QTest::addColumn<qsizetype>("textUnits");
        QTest::addColumn<qsizetype>("lineUnits");
        QTest::addColumn<QString>("note");
        // 262,144 code units of one character: longer than any one-line bound and far past the
        // text limit.
        const QString huge(256 * 1024, QChar(0x3042));
        // 100,000 thumbs emoji, 200,000 code units, for cases bounded by emoji cost rather than
        // length.
        const QString emoji = thumbs.repeated(100'000);
        QJsonArray files;
        QJsonArray reactions;
        // Ten thousand files and reactions; only the first file name and the first reaction emoji
        // get the huge text, the rest are short.
        for (int i = 0; i < 10'000; ++i) {
            files.append(QJsonObject{{"url", QStringLiteral("/storage/%1.pdf").arg(i)},
                                     {"name", i == 0 ? huge : QStringLiteral("資料%1.pdf").arg(i)},
                                     {"type", "pdf"}});
            reactions.append(reaction(i == 0 ? huge : thumbs, i + 1, false, QJsonArray()));
        }
        // The note expected whenever the message text itself was cut; isTextCut() is compared to
        // whether a case expects this note.
        const QString cut = MessageRowLayout::cutTextNote();
        // ShownText::messageBudget.units plus one 'x' gives a single line just over the limit,
        // with no break to cut at.
        QTest::newRow("a text over the limit, one line without a break")
                << QJsonObject{{"content",
                                QString(ShownText::messageBudget.units + 1, QLatin1Char('x'))}}
                << qsizetype(6001) << qsizetype(501) << cut;
        QTest::newRow("a text of line breaks only")
                << QJsonObject{{"content", QString(100'000, QLatin1Char('\n'))}} << qsizetype(1001)
                << qsizetype(501) << cut;
        QTest::newRow("a text of line separators only")
                << QJsonObject{{"content", QString(100'000, QChar::LineSeparator)}}
                << qsizetype(1001) << qsizetype(501) << cut;
        QTest::newRow("one letter with a hundred thousand combining marks")
                << QJsonObject{{"content", QLatin1Char('a') + QString(100'000, QChar(0x0301))}}
                << qsizetype(33) << qsizetype(501) << cut;
        QTest::newRow("a text full of mentions, links and numbers")
                << QJsonObject{{"content",
                                QStringLiteral("@佐藤 花子 https://example.jp/a "
                                               "03-1234-5678 ")
                                        .repeated(10'000)}}
                << qsizetype(6001) << qsizetype(501) << cut;
        // cost / emojiCost emoji fit the budget; with two code units per thumbs the bound is twice
        // that, plus one.
        QTest::newRow("a text of emoji only")
                << QJsonObject{{"content", emoji}}
                << 2 * (ShownText::messageBudget.cost / ShownText::emojiCost) + 1 << qsizetype(501)
                << cut;
        // The content stays "了解です", four code units, hence textUnits 4; long names and a long
        // quote are shortened silently, so no note is expected.
        QTest::newRow("names and a quote of 256 KiB")
                << QJsonObject{{"sender", huge},
                               {"reply_to",
                                QJsonObject{{"sender", huge}, {"content_preview", huge}}}}
                << qsizetype(4) << qsizetype(501) << QString();
        QTest::newRow("names and a quote of emoji")
                << QJsonObject{{"sender", emoji},
                               {"reply_to",
                                QJsonObject{{"sender", emoji}, {"content_preview", emoji}}}}
                << qsizetype(4) << 2 * (ShownText::lineBudget.cost / ShownText::emojiCost) + 1
                << QString();
        // The note names how many files came; leftOutAttachmentsNote(10'000) builds the expected
        // wording.
        QTest::newRow("ten thousand files, the first named with 256 KiB")
                << QJsonObject{{"attachments", files}} << qsizetype(4) << qsizetype(501)
                << MessageRowLayout::leftOutAttachmentsNote(10'000);
        // As with files, the note reports the full count of reactions received.
        QTest::newRow("ten thousand reactions, the first of 256 KiB")
                << QJsonObject{{"reactions", reactions}} << qsizetype(4) << qsizetype(501)
                << MessageRowLayout::leftOutReactionsNote(10'000);
    }

    void aRowLaysOutABoundedPartOfWhatCame()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(qsizetype, textUnits);
        QFETCH(qsizetype, lineUnits);
        QFETCH(QString, note);
        // Message 403 is the one under test, its fields overlaid by the case's changes.
        const QJsonObject sent = message(403, 3, "山田 太郎", "了解です", changes);
        // The tallest text the hub accepts: nothing but line breaks.
        const QString tallest(ShownText::messageLineBreaks, QLatin1Char('\n'));
        // Message 401, the tallest accepted text, is the yardstick for the height check below.
        open(QJsonArray{message(401, 8, "高橋 健一", tallest), sent});
        // The model keeps the content exactly as sent: only the layout bounds what is shown.
        QCOMPARE(_screen->messageModel()->findById(403)->content(),
                 sent.value("content").toString());
        const auto layout = layoutOf(403);
        // On failure the message shows the laid-out length, so the overshoot is visible.
        QVERIFY2(layout->text()->text().size() <= textUnits,
                 qPrintable(QString::number(layout->text()->text().size())));
        QCOMPARE(layout->isTextCut(), note == MessageRowLayout::cutTextNote());
        // A missing note counts as the empty string, which is what the cases without a note
        // expect.
        QCOMPARE(layout->note() ? layout->note()->text() : QString(), note);
        for (const QString &line :
             {layout->sender(), layout->quoteSender(), layout->quotePreview()})
            QVERIFY2(line.size() <= lineUnits, qPrintable(QString::number(line.size())));
        // Attachment and chip counts are bounded by the layout's own constants, whatever the case
        // sent.
        QVERIFY(layout->attachments().size() <= MessageRowLayout::shownAttachments);
        for (const MessageRowLayout::Attachment &file : layout->attachments())
            QVERIFY(file.name.size() <= lineUnits);
        QVERIFY(layout->chips().size() <= MessageRowLayout::shownReactions);
        for (const MessageRowLayout::Chip &chip : layout->chips())
            QVERIFY(chip.label.size() <= lineUnits + 8);
        // Drawn again at every paint, all of them together stay within some 3,200 letters.
        qsizetype oneLine = layout->sender().size() + layout->quoteSender().size()
                + layout->quotePreview().size();
        for (const MessageRowLayout::Attachment &file : layout->attachments())
            oneLine += file.name.size();
        for (const MessageRowLayout::Chip &chip : layout->chips())
            oneLine += chip.label.size();
        // Sender, quote, file names and chip labels summed; e.g. with the names case each line
        // stays at most lineUnits, so the three together stay near 1,500, well under the 3,300
        // checked.
        QVERIFY2(oneLine <= 3'300, qPrintable(QString::number(oneLine)));
        // The row still fits the list's width, and is no taller than an accepted message with
        // a note under it.
        QVERIFY(layout->bubble().right() <= list()->viewport()->width());
        // Up to 200 px taller than the tallest accepted message, allowing for the note under the
        // row.
        QVERIFY2(layout->height() <= layoutOf(401)->height() + 200,
                 qPrintable(QStringLiteral("%1 against %2")
                                    .arg(layout->height())
                                    .arg(layoutOf(401)->height())));
        list()->scrollTo(list()->model()->index(rowOf(403), 0), QAbstractItemView::PositionAtTop);
        // A synchronous repaint draws the row with this content inside the test, not only its
        // layout.
        list()->viewport()->repaint();
        // What screen readers get is bounded the same way.
        const QString spoken =
                list()->model()->index(rowOf(403), 0).data(Qt::AccessibleTextRole).toString();
        // The accessible text may hold at most a line's worth plus the text's bound plus 16 code
        // units.
        QVERIFY(spoken.size() <= lineUnits + textUnits + 16);
    }

    // A text of several lines is drawn as those lines, each where its line break put it.
    void showsEachLineOfAText()
    {
        // Three line breaks, one of them making an empty line, so the layout must hold four lines.
        const QString typed = QStringLiteral("明日の会議は\n10時から\n\n第2会議室です");
        open(QJsonArray{message(401, 8, "高橋 健一", typed)});
        const QTextLayout *text = layoutOf(401)->text();
        QCOMPARE(text->lineCount(), 4);
        for (int i = 1; i < text->lineCount(); ++i)
            QCOMPARE(typed.at(text->lineAt(i).textStart() - 1), QLatin1Char('\n'));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_rows_lines")).isEmpty());
    }

    // An own message whose text the row shows cut is copied whole and can be edited: the composer
    // takes its whole text, one long word included, which the field then wraps anywhere.
    void anOwnCutMessageIsCopiedAndEditedWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrapsAnywhere");
        QTest::addColumn<QString>("screenshot");
        // "議事録：本日の議題\n" is ten code units, so units / 10 + 1 repetitions give ten more units than
        // the row's budget, forcing the row to cut.
        QTest::newRow("longer than a row shows")
                << QStringLiteral("議事録：本日の議題\n")
                           .repeated(ShownText::messageBudget.units / 10 + 1)
                << false << QStringLiteral("long");
        QTest::newRow("two hundred emoji, as the hub stores them") << QStringLiteral("おめでとう")
                        + thumbs.repeated(200) << false << QStringLiteral("emoji");
        // Only this case, one 262,144-character word, expects the composer field to switch to
        // wrapping anywhere.
        QTest::newRow("a quarter of a megabyte of one word")
                << QString(256 * 1024, QLatin1Char('x')) << true << QStringLiteral("word");
    }

    void anOwnCutMessageIsCopiedAndEditedWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrapsAnywhere);
        QFETCH(QString, screenshot);
        open(QJsonArray{message(402, me, "佐藤 花子", text)});
        // Each case must show cut in the row, otherwise copy and edit would not be tested on a cut
        // message.
        QVERIFY(layoutOf(402)->isTextCut());
        clickOn(402, layoutOf(402)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(shown("copyAction") && shown("editAction") && shown("deleteAction"));
        QVERIFY(press("copyAction"));
        // The clipboard gets the whole message, not the part the row shows.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text);

        // The action sheet is opened again for the second action.
        clickOn(402, layoutOf(402)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(press("editAction"));
        MessageComposer *composer = _screen->composer();
        QTRY_VERIFY(composer->editingMessage().has_value());
        QCOMPARE(composer->editingMessage()->id(), std::optional<qint64>(402));
        QCOMPARE(composer->textField()->toPlainText(), text);
        // Wrapping anywhere is expected exactly when the case says so; the other texts keep word
        // wrapping.
        QCOMPARE(composer->textField()->wordWrapMode() == QTextOption::WrapAnywhere, wrapsAnywhere);
        list()->jumpToEnd();
        QVERIFY(!saveScreenshot(_host.get(),
                                QStringLiteral("message_rows_cut_own_edited_") + screenshot)
                         .isEmpty());
        composer->cancelEditing();
        // Cancelling the edit restores the field's usual wrap mode after the long word.
        QCOMPARE(composer->textField()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    }

    // A chip toggles the user's reaction: nothing changes before the hub answers, then the
    // message shows the hub's list.
    void aChipTogglesTheReactionWhenTheHubAnswers()
    {
        open(conversation());
        // The toggle answer is delayed 300 ms, leaving time to see that the model has not changed
        // yet.
        chat().answer(
                FakeChatHub::toggleReaction(401),
                reactionsAnswer(QJsonArray{reaction(pray, 1, false, QJsonArray())}).withDelay(300));
        // Chip 0 is thumbs, which the user has reacted with, so the request carries thumbs.
        clickOn(401, layoutOf(401)->chips().at(0).rect);
        QTRY_COMPARE(seen(FakeChatHub::toggleReaction(401)), 1);
        QCOMPARE(chat().seen(FakeChatHub::toggleReaction(401)).first().json(),
                 QJsonObject({{"emoji", thumbs}}));
        // Checked at once: before the delayed answer the message still has its two reactions.
        QCOMPARE(_screen->messageModel()->findById(401)->reactions().size(), 2);
        // After the answer the message holds only the hub's list, one pray reaction, and the row
        // shows one chip.
        QTRY_COMPARE(_screen->messageModel()->findById(401)->reactions().size(), 1);
        QCOMPARE(_screen->messageModel()->findById(401)->reactions().first().emoji(), pray);
        QCOMPARE(layoutOf(401)->chips().size(), 1);

        // Refused: nothing changed.
        chat().answerJson(FakeChatHub::toggleReaction(401), 403, QJsonObject());
        clickOn(401, layoutOf(401)->chips().at(0).rect);
        QTRY_VERIFY(shownAppMessage().startsWith(QStringLiteral("リアクションに失敗しました: ")));
        QCOMPARE(_screen->messageModel()->findById(401)->reactions().size(), 1);
    }

    // A reaction or a deletion that the hub took, and then answered with a 500 or cut with a
    // FIN or a reset: the screen says, in the one wording, that it is not known yet, reads the
    // room back and shows what the hub holds (toggled again blindly, the reaction would go);
    // it never says that the change failed.
    void aChangeOfUnknownOutcomeShowsWhatTheHubHolds_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("ending");
        // Every change is paired with each ending the hub's Response calls not proving, giving one
        // data row per pair.
        for (const char *change : {"reaction", "deletion"}) {
            for (const QString &ending : FakeHub::Response::notProvingEndings())
                QTest::addRow("%s, %s", change, qPrintable(ending)) << change << ending;
        }
    }

    void aChangeOfUnknownOutcomeShowsWhatTheHubHolds()
    {
        QFETCH(QString, change);
        QFETCH(QString, ending);
        const auto shortWait = ShortChangeWait::forEnding(ending);
        open(conversation());
        const bool reacting = change == QLatin1String("reaction");
        // What the hub holds once it took the change.
        QJsonArray held = conversation();
        if (reacting)
            held[0] = message(
                    401, 3, "山田 太郎", conversation().at(0)["content"].toString(),
                    QJsonObject{{"reactions",
                                 QJsonArray{reaction(thumbs, 1, false, QJsonArray{"山田 太郎"}),
                                            reaction(pray, 1, false, QJsonArray())}}});
        else
            held.removeAt(1);
        // Page 1 of the messages route now returns that held state and any other page returns
        // nothing, so reading the room back shows what the hub holds.
        hub().setResponder(
                "GET", FakeChatHub::messages(roomId).path, [held](const FakeHub::Request &request) {
                    return page(request.query().queryItemValue("page") == "1" ? held
                                                                              : QJsonArray());
                });
        const HubRoute route =
                reacting ? FakeChatHub::toggleReaction(401) : FakeChatHub::deleteMessage(402);
        // The change's route is answered with the not-proving ending, leaving the outcome unknown
        // to the screen.
        chat().answer(route, Response::notProving(ending));
        // The page count before the change, so the read-back can be seen as a new page request.
        const qsizetype pagesBefore = chat().seen(FakeChatHub::messages(roomId)).size();
        if (reacting) {
            clickOn(401, layoutOf(401)->chips().at(0).rect);
        } else {
            clickOn(402, layoutOf(402)->bubble(), Qt::RightButton);
            QTRY_VERIFY(shown("MessageActionSheet"));
            QVERIFY(press("deleteAction"));
            QTRY_VERIFY(openAppDialog(_host.get()));
            QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("削除")));
        }
        const QString notKnown = reacting
                ? QStringLiteral("リアクションがサーバーに届いたか、まだ確認できていません。")
                : QStringLiteral("メッセージの削除がサーバーに届いたか、まだ確認できていません。");
        QTRY_COMPARE(shownAppMessage(), notKnown);
        QTRY_VERIFY(chat().seen(FakeChatHub::messages(roomId)).size() > pagesBefore);
        if (reacting) {
            // The reaction shown is the hub's: not the user's and a count of one, rather than
            // toggled back locally.
            QTRY_VERIFY(!_screen->messageModel()->findById(401)->reactions().first().reactedByMe());
            QCOMPARE(_screen->messageModel()->findById(401)->reactions().first().count(), 1);
            QTRY_COMPARE(layoutOf(401)->chips().size(), 2);
        } else {
            QTRY_VERIFY(!_screen->messageModel()->containsId(402));
        }
        // Exactly one request on the change's route: the screen did not repeat the change after
        // the unknown outcome.
        QCOMPARE(seen(route), 1);
        // The banner still shows the not-known wording after the read-back, not a failure.
        QCOMPARE(shownAppMessage(), notKnown);
        // A screenshot of the banner is taken for one pairing only, once its opacity effect
        // reaches 1.
        if (ending == QLatin1String("reset") && reacting) {
            // The banner once it has faded in.
            QTRY_VERIFY(
                    qobject_cast<QGraphicsOpacityEffect *>(currentAppMessage()->graphicsEffect())
                            ->opacity()
                    >= 1.0);
            QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_reaction_not_known"))
                             .isEmpty());
        }
    }

    // The reaction button offers the six quick emoji; one goes to the hub.
    void theQuickPickerSendsTheChosenEmoji()
    {
        open(conversation());
        // The row's add-reaction button opens the quick picker sheet.
        clickOn(401, layoutOf(401)->reactButton());
        QTRY_VERIFY(shown("ReactionPickerSheet"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_reaction_picker")).isEmpty());
        // The quick button named quickReaction2 sends pray, as the request body then shows.
        QVERIFY(press("quickReaction2"));
        QTRY_COMPARE(seen(FakeChatHub::toggleReaction(401)), 1);
        QCOMPARE(chat().seen(FakeChatHub::toggleReaction(401)).first().json(),
                 QJsonObject({{"emoji", pray}}));
        // A message the hub has not confirmed has no reaction button.
        QVERIFY(MessageRowLayout(Message::fromJson(message(0, me, "佐藤 花子", "送信中です",
                                                           QJsonObject{{"id", QJsonValue::Null}})),
                                 400, MessageRowLayout::Context())
                        .reactButton()
                        .isNull());
    }

    // The add-reaction button and the sent mark say what they are: as tool tips, and the sent
    // mark to screen readers with its row.
    void namesTheReactionButtonAndTheSentMark()
    {
        open(conversation());
        // Sends a tool-tip help event to the viewport at the point, as hovering there would,
        // without waiting for the hover delay.
        const auto tipAt = [this](qint64 id, const QRectF &part) {
            const QPoint point = pointOf(id, part);
            QHelpEvent help(QEvent::ToolTip, point, list()->viewport()->mapToGlobal(point));
            QApplication::sendEvent(list()->viewport(), &help);
        };
        tipAt(401, layoutOf(401)->reactButton());
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("リアクション"));
        QToolTip::hideText();
        const QRectF line = layoutOf(402)->timeLine();
        // A 6 px wide strip 10 px in from the time line's right edge, where the sent mark is drawn
        // on the user's own row.
        tipAt(402, QRectF(line.right() - 10, line.top(), 6, line.height()));
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("送信完了"));
        QToolTip::hideText();

        // Accessible children of the list are its rows; their names join sender, text and, for the
        // user's own sent row, the sent mark, with "、" between them.
        QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list());
        QVERIFY(rows);
        QStringList read;
        for (int i = 0; i < rows->childCount(); ++i)
            read.append(rows->child(i)->text(QAccessible::Name));
        QVERIFY2(read.contains(QStringLiteral(
                         "佐藤 花子、承知しました！資料は前日までに共有します、送信完了")),
                 qPrintable(read.join(" | ")));
        QVERIFY2(read.contains(QStringLiteral("高橋 健一、現場の写真です")),
                 qPrintable(read.join(" | ")));
    }

    // "More" opens the whole emoji panel; the emoji chosen there goes to the hub.
    void theFullPickerSendsAnyEmoji()
    {
        open(conversation());
        clickOn(401, layoutOf(401)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(press("moreReactions"));
        QTRY_VERIFY(shown("FullReactionPickerSheet"));
        auto *grid = shown<QListWidget>("EmojiGrid");
        QVERIFY(grid);
        QTRY_VERIFY(grid->count() > 10);
        // The full emoji panel is expected at a fixed height of 320.
        QCOMPARE(shown("reactionEmojiPicker")->height(), 320);
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_full_reaction_picker"))
                         .isEmpty());
        // Whatever emoji sits at item 3 is the one the request must carry.
        const QString emoji = grid->item(3)->text();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(3)).center());
        QTRY_COMPARE(seen(FakeChatHub::toggleReaction(401)), 1);
        QCOMPARE(chat().seen(FakeChatHub::toggleReaction(401)).first().json(),
                 QJsonObject({{"emoji", emoji}}));
        // Choosing an emoji closes the full picker.
        QTRY_VERIFY(!shown("FullReactionPickerSheet"));
    }

    // A right click on a chip lists who reacted.
    void showsWhoReacted()
    {
        open(conversation());
        // Chip 0 lists two named reactors in the order the hub sent them; its count label reads 2.
        clickOn(401, layoutOf(401)->chips().at(0).rect, Qt::RightButton);
        QTRY_VERIFY(shown("ReactionUsersSheet"));
        QCOMPARE(shown<QLabel>("reactionCount")->text(), QStringLiteral("2 件のリアクション"));
        QStringList names;
        for (QLabel *label : shown("ReactionUsersSheet")->findChildren<QLabel *>("reactionUser"))
            names.append(label->text());
        QCOMPARE(names, QStringList({"山田 太郎", "佐藤 花子"}));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_reaction_users")).isEmpty());
        QTest::keyClick(shown("ReactionUsersSheet"), Qt::Key_Escape);
        QTRY_VERIFY(!shown("ReactionUsersSheet"));

        // Chip 1 (pray) has a count of one but no names, so the sheet shows the empty-list label
        // instead.
        clickOn(401, layoutOf(401)->chips().at(1).rect, Qt::RightButton);
        QTRY_VERIFY(shown("noReactionUsers"));
        QCOMPARE(shown<QLabel>("noReactionUsers")->text(),
                 QStringLiteral("リアクションしたユーザーがいません"));
    }

    // Someone else's message offers reply and copy; the user's own also edit and delete.
    void theActionSheetOffersWhatTheMessageAllows()
    {
        open(conversation());
        MessageComposer *composer = _screen->composer();
        clickOn(401, layoutOf(401)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(shown("replyAction") && shown("copyAction"));
        // Another member's text message offers no edit, delete or fax action; fax is offered on an
        // image attachment.
        QVERIFY(!shown("editAction") && !shown("deleteAction") && !shown("faxAction"));
        QVERIFY(press("copyAction"));
        // Copying shows a confirmation banner and puts the model's content on the clipboard.
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("コピーしました"));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 _screen->messageModel()->findById(401)->content());

        clickOn(401, layoutOf(401)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(press("replyAction"));
        QTRY_VERIFY(composer->replyTarget().has_value());
        QCOMPARE(composer->replyTarget()->id(), std::optional<qint64>(401));
        // The reply is cancelled so the edit that follows starts from a clean composer.
        composer->cancelReply();

        clickOn(402, layoutOf(402)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(shown("editAction") && shown("deleteAction"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_action_sheet")).isEmpty());
        QVERIFY(press("editAction"));
        QTRY_VERIFY(composer->editingMessage().has_value());
        QCOMPARE(composer->editingMessage()->id(), std::optional<qint64>(402));

        // An own message with files only has nothing to copy.
        QVERIFY(!MessageRowLayout(Message::fromJson(conversation().at(3).toObject()), 400,
                                  MessageRowLayout::Context())
                         .message()
                         .content()
                         .size());
    }

    // Deleting asks first: cancelling sends nothing, confirming removes the row, a failure
    // keeps it.
    void deletesOnlyAfterConfirming()
    {
        open(conversation());
        clickOn(402, layoutOf(402)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(press("deleteAction"));
        QTRY_VERIFY(openAppDialog(_host.get()));
        QCOMPARE(appDialogTitle(openAppDialog(_host.get())), QStringLiteral("メッセージ削除"));
        QCOMPARE(appDialogText(openAppDialog(_host.get())),
                 QStringLiteral("このメッセージを削除しますか？"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_delete_dialog")).isEmpty());
        // "削除" is the red filled button, white text on red; "キャンセル" a text button.
        for (QPushButton *button :
             openAppDialog(_host.get())->findChildren<QPushButton *>("AppDialogButton")) {
            const QImage face = button->grab().toImage();
            const QColor corner = face.pixelColor(face.width() / 2, 3 * face.devicePixelRatio());
            if (button->text() == QStringLiteral("削除"))
                QCOMPARE(corner.name(), QStringLiteral("#e83929"));
            else
                QVERIFY(corner.name() != QStringLiteral("#e83929"));
        }
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("キャンセル")));
        QTRY_VERIFY(!openAppDialog(_host.get()));
        // A short wait gives any stray delete request time to arrive before checking that none was
        // sent.
        QTest::qWait(50);
        QCOMPARE(seen(FakeChatHub::deleteMessage(402)), 0);

        // The first confirmed delete is refused with a 403: a banner says it failed and the row
        // stays.
        chat().answerJson(FakeChatHub::deleteMessage(402), 403, QJsonObject());
        clickOn(402, layoutOf(402)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(press("deleteAction"));
        QTRY_VERIFY(openAppDialog(_host.get()));
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("削除")));
        QTRY_VERIFY(shownAppMessage().startsWith(QStringLiteral("削除に失敗しました: ")));
        QVERIFY(_screen->messageModel()->containsId(402));

        // Deletes are now accepted; the second confirmed delete removes the row, making two delete
        // requests in all, the cancelled attempt having sent none.
        chat().setDefault(FakeChatHub::deleteMessage(402), Response::json(200, QJsonObject()));
        clickOn(402, layoutOf(402)->bubble(), Qt::RightButton);
        QTRY_VERIFY(shown("MessageActionSheet"));
        QVERIFY(press("deleteAction"));
        QTRY_VERIFY(openAppDialog(_host.get()));
        QVERIFY(pressAppDialogButton(_host.get(), QStringLiteral("削除")));
        QTRY_VERIFY(!_screen->messageModel()->containsId(402));
        QCOMPARE(seen(FakeChatHub::deleteMessage(402)), 2);
    }

    // The sender's profile: the message's name while the member loads or when it cannot be
    // loaded, one DM request for two quick presses, the button back after a failed start, the
    // DM opened after a good one.
    void theProfileSheetStartsOneSecretDm()
    {
        open(conversation());
        // The sender's member record answers 404, so the sheet shows the name from the message, no
        // role chip and a banner, after exactly one lookup.
        chat().answerJson(FakeChatHub::roomUser(roomId, 3), 404, QJsonObject());
        clickOn(401, layoutOf(401)->avatar());
        QTRY_VERIFY(shown("UserProfileSheet"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("プロフィールを取得できませんでした"));
        auto *sheet = shown<UserProfileSheet>("UserProfileSheet");
        QVERIFY(!sheet->isLoading());
        QCOMPARE(shown<QLabel>("profileName")->text(), QStringLiteral("山田 太郎"));
        QVERIFY(!shown("profileRole"));
        QCOMPARE(seen(FakeChatHub::roomUser(roomId, 3)), 1);

        // Starting the DM fails with a 500: the banner shows, and the button is enabled again with
        // its usual label.
        chat().answerJson(FakeChatHub::startDm(), 500, QJsonObject());
        QVERIFY(press("startDmButton"));
        QTRY_VERIFY(shownAppMessage().startsWith(QStringLiteral("DM を開始できませんでした: ")));
        QTRY_VERIFY(shown<QPushButton>("startDmButton")->isEnabled());
        QCOMPARE(shown<QPushButton>("startDmButton")->text(),
                 QStringLiteral("シークレットDMを送る"));

        // Room 40 is served so the DM can open; requests are cleared so the DM start count below
        // covers only the next presses.
        chat().serveRoom(40);
        hub().clearRequests();
        // The successful answer is delayed 200 ms so the button's busy state can be checked
        // between the two clicks.
        chat().answer(
                FakeChatHub::startDm(),
                Response::json(200, QJsonObject{{"room", FakeChatHub::dmJson(40, "山田 太郎")}})
                        .withDelay(200));
        auto *button = shown<QPushButton>("startDmButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->text(), QStringLiteral("開始中…"));
        QVERIFY(!button->isEnabled());
        // This second click reaches a disabled button, so only one start request goes out.
        QTest::mouseClick(button, Qt::LeftButton);
        ChatRoomScreen *dm = nullptr;
        QTRY_VERIFY((dm = qobject_cast<ChatRoomScreen *>(navigator()->topPage())) && dm != _screen);
        QCOMPARE(dm->room().id(), 40);
        QVERIFY(dm->room().isSecret());
        QCOMPARE(seen(FakeChatHub::startDm()), 1);
        // The request names the message's sender, user 3.
        QCOMPARE(chat().seen(FakeChatHub::startDm()).first().json(), QJsonObject({{"user_id", 3}}));
        QTRY_VERIFY(!shown("UserProfileSheet"));
        // The opened DM room is secret and its screen carries the secret banner.
        QVERIFY(dm->findChild<QWidget *>("secretBanner"));
    }

    // A member who loads shows with the role's chip; a webhook's name opens nothing.
    void theProfileShowsTheLoadedMember()
    {
        // A webhook sender with user id 0; its row carries the bot badge.
        QJsonObject bot = message(406, 0, "日報ボット", "本日の日報です",
                                  QJsonObject{{"sender_type", "webhook"}});
        QJsonArray messages = conversation();
        messages.append(bot);
        open(messages);
        QVERIFY(!layoutOf(406)->botBadge().isNull());
        clickOn(406, layoutOf(406)->avatar());
        clickOn(406, layoutOf(406)->name());
        // After the avatar and name clicks, a short wait shows that no profile sheet opened for
        // the webhook.
        QTest::qWait(50);
        QVERIFY(!shown("UserProfileSheet"));

        // User 8 loads as admin, so the sheet shows the admin role chip.
        chat().answerJson(FakeChatHub::roomUser(roomId, 8), 200,
                          FakeChatHub::userJson(8, "高橋 健一", "admin"));
        clickOn(404, layoutOf(404)->name());
        QTRY_VERIFY(shown("profileRole"));
        QCOMPARE(shown<QLabel>("profileRole")->text(), QStringLiteral("管理者"));
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("user_profile_sheet")).isEmpty());
        QCOMPARE(UserProfileSheet::roleLabel("owner"), std::optional<QString>("オーナー"));
        QCOMPARE(UserProfileSheet::roleLabel("member"), std::optional<QString>("メンバー"));
        // Roles without a label, such as guest, give nullopt and no role chip.
        QCOMPARE(UserProfileSheet::roleLabel("guest"), std::nullopt);
    }

    // The thumbnail comes through the hub's image proxy with the login and opens full screen.
    void anImageComesThroughTheProxyAndZooms()
    {
        open(conversation());
        const HubRoute proxy = FakeChatHub::imageProxy(QStringLiteral("chat%2F1%2Fa%20b.png"));
        // pointOf is called only to scroll the image row into view, which starts the thumbnail's
        // fetch.
        pointOf(404, layoutOf(404)->attachments().first().rect);
        QTRY_COMPARE(seen(proxy), 1);
        // The proxy request carries the login's bearer token.
        QVERIFY(chat().seen(proxy).first().header("Authorization").startsWith("Bearer "));
        // A left click on the thumbnail pushes the zoomable page, which then finishes loading.
        clickOn(404, layoutOf(404)->attachments().first().rect);
        ZoomableImagePage *view = nullptr;
        QTRY_VERIFY((view = qobject_cast<ZoomableImagePage *>(navigator()->topPage())));
        QTRY_VERIFY(view->isLoaded());
    }

    // A right click on an image offers it as a fax: the hub's bytes become a one-page PDF for
    // the fax page.
    void anImageGoesToTheFaxPage()
    {
        open(conversation());
        // The download route serves the image's bytes for the fax, and the fax sender route says
        // sending is allowed.
        chat().setDefault(FakeChatHub::download(encoded("chat/1/a b.png")),
                          Response::raw(200, solidPng(QColor(70, 130, 180), 200), "image/png"));
        hub().setDefault(
                "GET", "/api/fax/rooms/12/sender",
                Response::json(200,
                               QJsonObject{{"phone_number", "0312345679"}, {"can_send", true}}));
        // A right click on the image, not the bubble, offers the fax action.
        clickOn(404, layoutOf(404)->attachments().first().rect, Qt::RightButton);
        QTRY_VERIFY(shown("faxAction"));
        QVERIFY(press("faxAction"));
        FaxSendScreen *fax = nullptr;
        QTRY_VERIFY((fax = qobject_cast<FaxSendScreen *>(navigator()->topPage())));
        QTRY_VERIFY(fax->findChild<QWidget *>("FaxSendForm")->isVisible());
        // The fax page names the document after the attachment's file name.
        QCOMPARE(fax->findChild<QLabel *>("FaxDocumentName")->text(),
                 QStringLiteral("原稿: a b.png"));
    }

    // Downloads land in the private folder under a safe name and open; a URL on another host is
    // asked of the hub; a failure shows one banner.
    void downloadsIntoThePrivateFolder_data()
    {
        QTest::addColumn<QJsonObject>("file");
        QTest::addColumn<QString>("hubPath");
        QTest::addColumn<QString>("hubQuery");
        QTest::addColumn<QString>("savedAs");

        // A storage path is fetched from the download route with the path encoded and no query,
        // and saved under its base name.
        QTest::newRow("a storage path")
                << QJsonObject{{"path", "rooms/5/report.pdf"}, {"type", "pdf"}}
                << "/api/files/download/rooms%2F5%2Freport.pdf"
                << ""
                << "report.pdf";
        // The declared name "../x.pdf" is cut to "x.pdf" on saving, while the file is still
        // fetched by its storage path.
        QTest::newRow("a name with folders is cut to its base")
                << QJsonObject{{"path", "rooms/5/y.pdf"}, {"name", "../x.pdf"}}
                << "/api/files/download/rooms%2F5%2Fy.pdf"
                << ""
                << "x.pdf";
        // A URL on another host is fetched from the hub at the URL's own path and query; the file
        // is saved under the decoded last segment.
        QTest::newRow("a URL on another host goes to the hub")
                << QJsonObject{{"url", "https://files.example.com/x/%E8%A6%8B%E7%A9%8D.pdf?sig=1"}}
                << "/x/%E8%A6%8B%E7%A9%8D.pdf"
                << "sig=1"
                << "見積.pdf";
    }

    void downloadsIntoThePrivateFolder()
    {
        QFETCH(QJsonObject, file);
        QFETCH(QString, hubPath);
        QFETCH(QString, hubQuery);
        QFETCH(QString, savedAs);
        // The hub answers that path with a short PDF body, later compared byte for byte with the
        // saved file.
        hub().setDefault("GET", hubPath, Response::raw(200, "%PDF-1.4 報告書", "application/pdf"));
        open(QJsonArray{message(405, 8, "高橋 健一", QString(),
                                QJsonObject{{"attachments", attachment(file)}})});
        clickOn(405, layoutOf(405)->attachments().first().rect);
        QTRY_COMPARE(_opened.size(), 1);
        QCOMPARE(hub().requestsTo("GET", hubPath).size(), 1);
        // The raw query must match exactly, empty for storage paths.
        QCOMPARE(hub().requestsTo("GET", hubPath).first().rawQuery, hubQuery);
        const QString folder = DownloadFolder::path();
        QCOMPARE(_opened.first(), QDir(folder).filePath(savedAs));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // The download folder grants no group or other permissions.
        QCOMPARE(QFileInfo(folder).permissions() & others, QFile::Permissions());
        QFile saved(_opened.first());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("%PDF-1.4 報告書"));
        QVERIFY(_offered.isEmpty());
    }

    // A large file is taken in and stored without the window's thread doing it: the longest
    // that thread works between two turns of its loop (in its own CPU time) stays small from
    // the click until the stored file is opened (storing 128 MB on it takes 280-450 ms here).
    void aLargeDownloadIsStoredOffTheWindowsThread()
    {
        // 128 MiB served by the hub in one body.
        constexpr qint64 length = qint64(128) * 1024 * 1024;
        const QString hubPath = QStringLiteral("/api/files/download/rooms%2F5%2Fscan.tiff");
        hub().setDefault("GET", hubPath, Response::largeBody(length));
        open(QJsonArray{message(405, 8, "高橋 健一", QString(),
                                QJsonObject{{"attachments",
                                             attachment(QJsonObject{{"path", "rooms/5/scan.tiff"},
                                                                    {"type", "file"}})}})});
        // The stall probe starts before the click, so the whole transfer and storing are measured.
        LoopStallProbe stalls;
        clickOn(405, layoutOf(405)->attachments().first().rect);
        // Up to two minutes for the large transfer to finish and the file to be opened.
        QTRY_COMPARE_WITH_TIMEOUT(_opened.size(), 1, 120'000);
        QVERIFY2(stalls.longestCpuMs() < 100, qPrintable(QString::number(stalls.longestCpuMs())));
        QCOMPARE(QFileInfo(_opened.first()).size(), length);
        // The 128 MiB file is removed once checked.
        QVERIFY(QFile::remove(_opened.first()));
    }

    void aFailedDownloadShowsOneBanner()
    {
        open(QJsonArray{
                message(407, 8, "高橋 健一", QString(),
                        QJsonObject{{"attachments",
                                     attachment(QJsonObject{{"path", "rooms/5/missing.pdf"}})}})});
        // The missing file's download answers 404.
        chat().answerJson(FakeChatHub::download(encoded("rooms/5/missing.pdf")), 404,
                          QJsonObject());
        clickOn(407, layoutOf(407)->attachments().first().rect);
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("ダウンロードに失敗しました"));
        QVERIFY(_opened.isEmpty());
        // The failure leaves no file behind in the download folder.
        QVERIFY(QDir(DownloadFolder::path()).isEmpty(QDir::Files | QDir::NoDotAndDotDot));
    }

    // Pictures members posted, whatever they declare: a 1,172-byte BMP that declares 11000 by
    // 11000 pixels, posted as a PNG, and a GIF whose screen dwarfs its one-pixel frame show the
    // placeholder; a 6000 by 4000 photo shows. The crafted ones are refused from their heads as
    // they arrive, with no decoder at all (the loader's workers are held here); while the photo
    // waits for one, the conversation serves its requests and the composer takes what is typed.
    void picturesFromOutsideShowOrFallBack()
    {
        // A 6000 by 4000 JPEG of two colour halves, the real photo among the posted pictures.
        const QByteArray photo = PictureFiles::encoded(
                PictureFiles::halves(QSize(6000, 4000), QColor(70, 130, 180), QColor(230, 160, 60)),
                "JPEG");
        // All three are served as image/png whatever their real format, so the declared type
        // cannot be what lets or stops them.
        const std::vector<std::pair<QString, QByteArray>> posted = {
                {"chat/1/photo.png",
                 PictureFiles::bmp(11000, 11000, 8, 1, PictureFiles::rleRuns(46))},
                {"chat/1/screen.gif", PictureFiles::gif(6000, 6000, 1, 1)},
                {"chat/1/desk.jpg", photo}};
        QJsonArray messages;
        for (int i = 0; i < int(posted.size()); ++i) {
            const QString &path = posted[i].first;
            chat().setDefault(FakeChatHub::imageProxy(encoded(path)),
                              Response::raw(200, posted[i].second, "image/png"));
            messages.append(
                    message(501 + i, 8, "高橋 健一", QStringLiteral("写真を送ります"),
                            QJsonObject{{"attachments",
                                         attachment(QJsonObject{{"path", path},
                                                                {"name", path.section('/', -1)},
                                                                {"type", "image"}})}}));
        }
        // Holds the picture loader's worker threads, so no decoding can run until release().
        HeldThreadPool held(OutsidePicture::workers());
        open(messages);
        AvatarImageCache &images = AvatarImageCache::instance();
        QStringList urls;
        for (int i = 0; i < int(posted.size()); ++i) {
            // Each image row is scrolled into view to start its fetch; the image URL is taken from
            // the layout to query the cache.
            pointOf(501 + i, layoutOf(501 + i)->attachments().first().rect);
            urls.append(layoutOf(501 + i)->attachments().first().imageUrl);
            QTRY_COMPARE(seen(FakeChatHub::imageProxy(encoded(posted[i].first))), 1);
        }
        QPlainTextEdit *field = _screen->composer()->textField();
        field->setFocus();
        // Japanese text arrives through the input method, committed in one piece.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("届きました"));
        QApplication::sendEvent(field, &commit);
        QCOMPARE(field->toPlainText(), QStringLiteral("届きました"));
        // Both crafted pictures fail while the workers are still held, the BMP for its pixels and
        // the GIF for memory, while the photo stays loading.
        QTRY_COMPARE(images.state(urls[0]), AvatarImageCache::State::failed);
        QTRY_COMPARE(images.state(urls[1]), AvatarImageCache::State::failed);
        QCOMPARE(images.refusal(urls[0]), OutsidePicture::Why::pixels);
        QCOMPARE(images.refusal(urls[1]), OutsidePicture::Why::memory);
        QCOMPARE(images.state(urls[2]), AvatarImageCache::State::loading);
        // Once let go, the pictures reach their rows without holding up the window's thread:
        // the longest it works without its loop turning (taking the results, making pixmaps,
        // painting), in its own CPU time, which a loaded machine does not stretch, stays under
        // 100 ms.
        LoopStallProbe stalls;
        // Letting the workers go lets the photo decode; the probe measures from just before that.
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(images.state(urls[2]), AvatarImageCache::State::loaded, 60'000);
        QVERIFY2(stalls.longestCpuMs() < 100, qPrintable(QString::number(stalls.longestCpuMs())));
        // The photo arrives scaled to 252 by 168, keeping its 3:2 shape.
        QCOMPARE(images.image(urls[2]).size(), QSize(252, 168));
        // Row 502, the GIF, is centred for the screenshot.
        list()->scrollTo(list()->model()->index(rowOf(502), 0),
                         QAbstractItemView::PositionAtCenter);
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_rows_outside_pictures"))
                         .isEmpty());
    }

    // The conversation with Japanese text, mentions, reactions, a quote, an image and a file.
    void looksRightWithAJapaneseConversation()
    {
        QJsonArray messages;
        // A system message with user id 0 opens the conversation.
        QJsonObject system =
                message(400, 0, "システム", "山田 太郎 さんが 高橋 健一 さんを招待しました",
                        QJsonObject{{"sender_type", "system"}});
        messages.append(system);
        for (const QJsonValue &value : conversation())
            messages.append(value);
        // Inserted at index 2, right after 401 (index 0 being the system message), as a reply
        // quoting 401.
        messages.insert(2,
                        message(403, 8, "高橋 健一", "了解です。先方にも伝えておきます",
                                QJsonObject{{"reply_to",
                                             QJsonObject{{"id", 401},
                                                         {"sender", "山田 太郎"},
                                                         {"content_preview",
                                                          "おはようございます。本日の定例は…"}}}}));
        // A single emoji sent alone by the user, which the layout shows as a sticker.
        messages.append(message(406, me, "佐藤 花子", "👍"));
        open(messages);
        list()->jumpToEnd();
        // The screenshot waits until the thumbnail has been fetched once and its cache state is
        // loaded.
        QTRY_COMPARE(seen(FakeChatHub::imageProxy(QStringLiteral("chat%2F1%2Fa%20b.png"))), 1);
        const QString thumbnail = layoutOf(404)->attachments().first().imageUrl;
        QTRY_COMPARE(AvatarImageCache::instance().state(thumbnail),
                     AvatarImageCache::State::loaded);
        QVERIFY(layoutOf(406)->isSticker());
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_rows_end")).isEmpty());
        // A second screenshot from the top shows the system message and the start of the
        // conversation.
        list()->scrollTo(list()->model()->index(0, 0), QAbstractItemView::PositionAtTop);
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_rows_top")).isEmpty());
    }
};

TAMSEL_TEST(MessageRowsTest)
#include "message_rows_test.moc"
