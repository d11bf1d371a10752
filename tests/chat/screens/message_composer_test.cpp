/*
 * Drives a MessageComposer on a page inside an OverlayHost, logged in as user 7 against a
 * FakeChatHub, and checks what reaches the hub and what the MessageListModel shows. Each test
 * types with real key events or input-method events and presses the send keys. It then reads the
 * recorded requests (headers, the written order of body keys, JSON values) and the rows, send
 * states, field text and pending files. The UnsettledSends singleton carries sends across pages,
 * so tests close and reopen the room with openRoom and inspect or reload that singleton. init
 * builds the account, hub, users and page before each test, and cleanup tears them down in reverse
 * order.
 */
#include "support/app_message_probe.h"
#include "support/fake_chat_hub.h"
#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/short_change_wait.h"
#include "support/test_registry.h"

#include "chat/screens/message_composer.h"
#include "chat/screens/message_list_model.h"
#include "chat/services/chat_api_service.h"
#include "chat/services/unsettled_sends.h"
#include "chat/widgets/emoji_picker.h"
#include "theme/app_theme.h"
#include "utils/hub_http.h"
#include "widgets/app_dialog.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QCalendarWidget>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using Response = FakeHub::Response;
constexpr qint64 roomId = 12;
// The user id the account logs in as; the optimistic row's userId and the bearer token checked in
// the first test both follow from it.
constexpr qint64 me = 7;

// The picked file's size is taken from its bytes, so the size in the send body follows from the
// content: "%PDF-1.4 test" is 13 bytes, the 13 the attachment check expects.
PickedFile fileWithBytes(const QString &name, const QByteArray &bytes)
{
    PickedFile file;
    file.name = name;
    file.size = bytes.size();
    file.bytes = bytes;
    return file;
}

// A message already stored in the room: it has an id and belongs to user 3, not to user 7, so it
// can serve as a reply or edit target without looking like one of the composer's own sends.
Message listed(qint64 id, const QString &content, QList<Attachment> attachments = {})
{
    Message::Fields fields;
    fields.id = id;
    fields.userId = 3;
    fields.sender = QStringLiteral("山田 太郎");
    fields.content = content;
    fields.attachments = std::move(attachments);
    return Message(std::move(fields));
}

// The hub's refusal of a send: it did not store the message.
QJsonObject refusal()
{
    // Shaped as a 422 validation body; the composer is expected to show the first entry under
    // errors.message after its failure prefix, as aFailedSendRestoresEverything checks.
    return QJsonObject{
            {"message", "The given data was invalid."},
            {"errors", QJsonObject{{"message", QJsonArray{"メッセージが長すぎます。"}}}}};
}

// The keys of a JSON body in the order they were written.
QStringList keyOrder(const QByteArray &body)
{
    // QJsonObject keeps its keys sorted, so the written order is read from the raw bytes: each key
    // is located by its first `"key":` and the keys are sorted by that position. A key not found
    // sits at -1 and sorts first. The pattern has no blank after the colon, so it only matches
    // compact JSON.
    QStringList keys;
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QList<std::pair<qsizetype, QString>> found;
    for (const QString &key : object.keys())
        found.append({body.indexOf("\"" + key.toUtf8() + "\":"), key});
    std::sort(found.begin(), found.end());
    for (const auto &entry : found)
        keys.append(entry.second);
    return keys;
}

} // namespace

// The composer of room 12 as user 7 against the fake hub: text sends with their optimistic row,
// the send keys and input-method text, files, failures, reply, edit, notify choices, stickers.
class MessageComposerTest : public QObject
{
    Q_OBJECT

private:
    // Owns the logged-in account and its FakeHub; it is reset last in cleanup because the fake
    // chat hub and the composer's requests use that hub.
    std::unique_ptr<HubAccountFixture> _account;
    // Wraps the account's hub with the chat routes; answers queued with answer() and the requests
    // recorded by seen() belong to the current test.
    std::unique_ptr<FakeChatHub> _chat;
    // The window under test; every find() searches below it, so widgets the composer opens
    // elsewhere stay out of reach.
    std::unique_ptr<OverlayHost> _host;
    // Owned by the current page and replaced by each openRoom, so it must not be used after the
    // page is deleted until openRoom runs again.
    MessageListModel *_list = nullptr;
    // A QPointer so that deleting the page sets it to null; the room-closing tests check exactly
    // that.
    QPointer<MessageComposer> _composer;
    // Read by the composer through the conversation's storageQuota callback at the moment it asks,
    // so setting it mid-test changes the next file pick.
    std::optional<StorageQuota> _quota;
    // What the next file pick returns; the picker copies it on each call, so the same list can be
    // picked again.
    QList<PickedFile> _nextPick;
    // The room members returned by the roomUsers callback; filled in init with ids 1 to 10 in the
    // order of the names.
    QList<User> _users;

    FakeHub &hub() const { return _account->hub; }
    // Reaches through _composer, so it is only valid while a page is open.
    QPlainTextEdit *field() const { return _composer->textField(); }

    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        // Returns null when no child has that object name, which the QTRY checks that wait for
        // sheets and dialogs rely on.
        return _host->findChild<T *>(name);
    }

    // Real key presses for each character (Qt Test's own key clicks take ASCII only).
    void type(const QString &text) const
    {
        // toUcs4 yields whole code points, so an emoji outside the basic plane becomes one key
        // event rather than two surrogate halves.
        for (const uint c : text.toUcs4()) {
            const QString one = QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
            // Space is sent as its own key; every other character goes as an unknown key carrying
            // its text, which the text field inserts as typed.
            const Qt::Key key = c == ' ' ? Qt::Key_Space : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Press, field(), key, one, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, field(), key, one, Qt::NoModifier);
        }
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        // keyClick sends a press and a release with the given modifiers, which is what the
        // composer's send-key handling reads.
        QTest::keyClick(field(), key, modifiers);
    }

    // Only the send route; uploads and edits are read through their own routes.
    QList<FakeHub::Request> sends() const { return _chat->seen(FakeChatHub::send()); }

    // Waits until the hub has seen `count` sends.
    [[nodiscard]] bool waitForSends(int count) const
    {
        // Polls every 10 ms for up to 5 seconds, then requires the exact count, so a surplus send
        // fails the check just like a missing one.
        QElapsedTimer waited;
        waited.start();
        while (sends().size() < count && waited.elapsed() < 5000)
            QTest::qWait(10);
        return sends().size() == count;
    }

private Q_SLOTS:
    // The theme is applied once for the whole run; the screenshots and the pixel-colour check of
    // the options sheet depend on it.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _account = std::make_unique<HubAccountFixture>();
        // Logged in as user 7, which yields the "Bearer tok-7" header the first test expects.
        QVERIFY(_account->logIn(me));
        _chat = std::make_unique<FakeChatHub>(hub());
        _chat->serveAccount();
        _chat->serveRoom(roomId);
        _host = std::make_unique<OverlayHost>();
        _users.clear();
        // Ten members with ids 1 to 10 in this order; with an empty query the mention tests expect
        // the @all row followed by the first eight names, and they rely on the second name having
        // id 2.
        const QStringList names = {"山田 太郎", "佐藤 花子", "Alice Smith", "鈴木 一郎",
                                   "高橋 美咲", "田中 健",   "伊藤 由美",   "渡辺 翔",
                                   "小林 愛",   "加藤 誠"};
        for (int i = 0; i < names.size(); ++i)
            _users.append(User::fromJson(FakeChatHub::userJson(i + 1, names.at(i), "member")));
        // The page is built before the window is shown, so the composer's layout is in place when
        // the exposure wait returns.
        openRoom();
        _host->resize(420, 700);
        _host->show();
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
        // Key events from type() and press() go to the field directly, but the composer's
        // focus-dependent behaviour, such as the mention list keeping the field focused, needs
        // real focus.
        field()->setFocus();
        // Drops the requests made while logging in and opening the room, so the tests count only
        // their own sends and uploads.
        hub().clearRequests();
        // No quota until a test sets one; the callback is read later, so resetting after openRoom
        // is enough.
        _quota.reset();
    }

    void cleanup()
    {
        // The singleton outlives the test; one test shortens its still-handled window to zero, and
        // this puts the default back for the next one.
        UnsettledSends::instance().setStillHandledFor(UnsettledSends::defaultStillHandledFor);
        // Deletes the page and composer first, then the hub wrapper and the account, so no
        // composer request outlives the hub it talks to.
        _host.reset();
        _chat.reset();
        _account.reset();
    }

    // A new page of the room with its list and composer, in place of the one shown (which goes).
    void openRoom()
    {
        // The page owns the list model and the composer; setRoot puts it in place of the page
        // shown before, which deletes the old composer.
        auto *page = new QWidget;
        _list = new MessageListModel(page);
        MessageComposer::Conversation conversation;
        conversation.roomId = roomId;
        conversation.messages = _list;
        // Both callbacks capture the test object and read its fields on each call, not when the
        // room opens.
        conversation.storageQuota = [this] { return _quota; };
        conversation.roomUsers = [this] { return _users; };
        _composer = new MessageComposer(conversation, page);
        // Every pick answers _nextPick at once; an empty list still comes back as a value, not as
        // a cancelled pick.
        _composer->setFilePicker(
                [this](QWidget *) -> QCoro::Task<std::optional<QList<PickedFile>>> {
                    // A copy: the task takes what it answers.
                    std::optional<QList<PickedFile>> chosen = _nextPick;
                    co_return chosen;
                });
        auto *layout = new QVBoxLayout(page);
        layout->addStretch(1);
        layout->addWidget(_composer);
        _host->navigator()->setRoot(page);
        // Puts back what UnsettledSends holds for room 12, either as a row or as text and files in
        // the field, which is how the reopening tests see earlier sends again.
        _composer->relistUnsettled();
    }

    void aPlainSendShowsSendingThenTheHubsCopy()
    {
        // The 200 ms delay keeps the send open long enough to check the sending state before the
        // answer arrives.
        _chat->answer(
                FakeChatHub::send(),
                Response::json(201,
                               QJsonObject{{"data",
                                            FakeChatHub::messageJson(303, me, "佐藤", "了解です")}})
                        .withDelay(200));
        // The blanks around the text are typed so the check below can show that the optimistic row
        // carries the trimmed text.
        type(QStringLiteral("  了解です  "));
        press(Qt::Key_Return, Qt::ControlModifier);
        // Checked with no event-loop turn after the key press: the optimistic row, the cleared
        // field and the spinner all appear within the key handling itself.
        QCOMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::sending);
        QCOMPARE(_list->messageAt(0).content(), QStringLiteral("了解です"));
        QCOMPARE(_list->messageAt(0).userId(), me);
        // An optimistic row has no id until the hub answers; the id 303 appears only after the
        // answer.
        QVERIFY(!_list->messageAt(0).id());
        QVERIFY(field()->toPlainText().isEmpty());
        QVERIFY(find(QStringLiteral("composerSpinner"))->isVisible());

        QVERIFY(waitForSends(1));
        const FakeHub::Request seen = sends().first();
        QCOMPARE(seen.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-7"));
        // The body must write room_id before message; the later tests extend this order with
        // attachments, reply, mentions and notify keys.
        QCOMPARE(keyOrder(seen.body), QStringList({"room_id", "message"}));
        QCOMPARE(seen.json(), QJsonObject({{"room_id", roomId}, {"message", "了解です"}}));

        // After the answer the same row turns sent and takes the hub's id 303 instead of a second
        // row being added.
        QTRY_COMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::sent);
        QCOMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).id(), std::optional<qint64>(303));
        QTRY_VERIFY(!_composer->isSending());
    }

    void theHubsCopyListedFirstStaysAlone()
    {
        _chat->answer(
                FakeChatHub::send(),
                Response::json(201,
                               QJsonObject{{"data",
                                            FakeChatHub::messageJson(303, me, "佐藤", "了解です")}})
                        .withDelay(200));
        type(QStringLiteral("了解です"));
        press(Qt::Key_Return, Qt::ControlModifier);
        // The backfill brings the hub's copy before the send answers.
        _list->appendNew(
                {Message::fromJson(FakeChatHub::messageJson(303, me, "佐藤", "了解です"))});
        QCOMPARE(_list->count(), 2);
        // When the answer carries the same id 303, the composer drops its optimistic row instead
        // of listing the message twice.
        QTRY_VERIFY(!_composer->isSending());
        QCOMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).id(), std::optional<qint64>(303));
    }

    void sendKeys_data()
    {
        // One row per key and modifier combination, and whether that combination sends.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");
        // Ctrl or Meta with Return sends, and so does Ctrl with the keypad Enter; adding Shift
        // stops it, as do plain, Shift and Alt Return.
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true;
        QTest::newRow("Meta+Enter") << int(Qt::Key_Return) << int(Qt::MetaModifier) << true;
        QTest::newRow("Ctrl+keypad Enter")
                << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << true;
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false;
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
        QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << false;
        QTest::newRow("Ctrl+Shift+Enter")
                << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    }

    // For keys that do not send, the field must change only as a text edit would, and a later
    // Ctrl+Enter must send exactly the field's text.
    void sendKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        type(QStringLiteral("一行目"));
        press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (sends) {
            QVERIFY(waitForSends(1));
            QCOMPARE(this->sends().first().json().value("message").toString(),
                     QStringLiteral("一行目"));
            return;
        }
        // Typed after the non-sending key so the field shows whether that key inserted a line
        // break.
        type(QStringLiteral("二行目"));
        // Enter and Shift+Enter start a new line; the other keys leave the text as it was.
        const bool newLine = modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier;
        QCOMPARE(field()->toPlainText(),
                 newLine ? QStringLiteral("一行目\n二行目") : QStringLiteral("一行目二行目"));
        QCOMPARE(_list->count(), 0);
        QCOMPARE(this->sends().size(), 0);
        const QString written = field()->toPlainText();
        // Sends whatever the field holds at that point, line break included, so the message must
        // equal the field text read just before.
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(1));
        QCOMPARE(this->sends().first().json().value("message").toString(), written);
    }

    void inputMethodTextIsSentIntact()
    {
        // Composing shows the reading; the commit puts the converted text in the field.
        QInputMethodEvent composing(QStringLiteral("みーてぃんぐ"), {});
        // A pre-edit event first, as an input method shows the reading while composing; it must
        // not reach the message.
        QCoreApplication::sendEvent(field(), &composing);
        QInputMethodEvent commit;
        // The commit carries full-width digits, an ideographic space and an emoji; all must reach
        // the body unchanged.
        commit.setCommitString(QStringLiteral("会議は１５時からです　よろしく🙏"));
        QCoreApplication::sendEvent(field(), &commit);
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(1));
        QCOMPARE(sends().first().json().value("message").toString(),
                 QStringLiteral("会議は１５時からです　よろしく🙏"));
    }

    void onlyBlanksSendNothing()
    {
        // Two ASCII blanks, a line break and one ideographic space: the composer must count all of
        // them as blank.
        type(QStringLiteral("  "));
        press(Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("　"));
        press(Qt::Key_Return, Qt::ControlModifier);
        // A short wait lets any send that was started reach the fake hub before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(sends().size(), 0);
        // Nothing is cleared either: the blanks and the line break stay in the field after the
        // refused send key.
        QCOMPARE(field()->toPlainText(), QStringLiteral("  \n　"));
        QCOMPARE(_list->count(), 0);
    }

    void twoFilesUploadOneAfterTheOtherThenSend()
    {
        // The second name has an upper-case .JPG extension; the upload check below expects
        // image/jpeg for it all the same.
        _nextPick = {fileWithBytes(QStringLiteral("見積書.pdf"), "%PDF-1.4 test"),
                     fileWithBytes(QStringLiteral("現場写真.JPG"), "\xFF\xD8\xFF jpeg")};
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 2);
        QCOMPARE(_host->findChildren<QWidget *>(QStringLiteral("composerFileChip")).size(), 2);
        // The first upload answers 250 ms late and the second at once, so the time the second
        // upload starts shows whether the composer waited for the first.
        _chat->answer(FakeChatHub::upload(roomId),
                      Response::json(201,
                                     QJsonObject{{"file_url", "/storage/chat/12/a.pdf"},
                                                 {"file_path", "chat/12/a.pdf"}})
                              .withDelay(250));
        _chat->answer(FakeChatHub::upload(roomId),
                      Response::json(201,
                                     QJsonObject{{"file_url", "/storage/chat/12/b.jpg"},
                                                 {"file_path", "chat/12/b.jpg"}}));
        QElapsedTimer clock;
        QList<qint64> seenAt;
        // Records when each upload request reaches the hub, measured from the moment just before
        // the send key.
        connect(&hub(), &FakeHub::requestSeen, this, [&](const FakeHub::Request &request) {
            if (request.path.endsWith(QStringLiteral("/upload")))
                seenAt.append(clock.elapsed());
        });
        clock.start();
        type(QStringLiteral("資料です"));
        press(Qt::Key_Return, Qt::ControlModifier);
        // No row appears for a send with files, and the pending files leave the composer at once.
        QCOMPARE(_list->count(), 0); // no optimistic row for files
        QVERIFY(_composer->pendingFiles().isEmpty());
        QVERIFY(waitForSends(1));
        QCOMPARE(seenAt.size(), 2);
        // The second upload started at least 240 ms in, close to the first's 250 ms delay, so the
        // uploads ran one after the other, not side by side.
        QVERIFY2(seenAt.at(1) >= 240, qPrintable(QString::number(seenAt.at(1))));

        const QList<FakeHub::Request> uploads = _chat->seen(FakeChatHub::upload(roomId));
        const QList<QByteArray> types = {"application/pdf", "image/jpeg"};
        for (int i = 0; i < 2; ++i) {
            // Each upload is multipart with a single part named file, carrying the picked name, a
            // content type taken from the extension and the picked bytes.
            QCOMPARE(uploads.at(i).partNames(), QStringList({"file"}));
            const QList<FakeHub::Part> parts = uploads.at(i).parts(QStringLiteral("file"));
            QCOMPARE(parts.size(), 1);
            const FakeHub::Part part = parts.first();
            QCOMPARE(part.fileName, _nextPick.at(i).name);
            QCOMPARE(part.contentType, types.at(i));
            QCOMPARE(part.body, *_nextPick.at(i).bytes);
        }
        const FakeHub::Request send = sends().first();
        // attachments comes after message in the send body.
        QCOMPARE(keyOrder(send.body), QStringList({"room_id", "message", "attachments"}));
        const QJsonArray attachments = send.json().value("attachments").toArray();
        QCOMPARE(attachments.size(), 2);
        // Each attachment joins the upload's file_url and file_path with the picked name, the byte
        // size (13 here) and a short type: pdf for the PDF, image for the JPEG.
        QCOMPARE(attachments.at(0).toObject(),
                 QJsonObject({{"url", "/storage/chat/12/a.pdf"},
                              {"path", "chat/12/a.pdf"},
                              {"name", "見積書.pdf"},
                              {"size", 13},
                              {"type", "pdf"}}));
        QCOMPARE(attachments.at(1).toObject().value("type").toString(), QStringLiteral("image"));
        // Re-serialised compact so keyOrder's `"key":` pattern matches; five keys found means each
        // of the five was written.
        QCOMPARE(
                keyOrder(QJsonDocument(attachments.at(0).toObject()).toJson(QJsonDocument::Compact))
                        .size(),
                5);
        // The message is listed only when the hub answers, with the hub's id.
        QTRY_COMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).id(), std::optional<qint64>(303));
    }

    void aFailedSendRestoresEverything()
    {
        // File, reply and text are all set before the send so the failure can be shown to restore
        // each of them.
        _nextPick = {fileWithBytes(QStringLiteral("議事録.docx"), "docx")};
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 1);
        _composer->startReply(listed(301, QStringLiteral("お疲れさまです")));
        // A refusal with 422, which proves the hub did not store the message, unlike the
        // unanswered cases further down.
        _chat->answerJson(FakeChatHub::send(), 422, refusal());
        type(QStringLiteral("添付します"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(1));
        // The reply goes in the body as reply_to_message_id even when files are attached.
        QCOMPARE(sends().first().json().value("reply_to_message_id").toInteger(), 301);
        QTRY_VERIFY(!_composer->isSending());
        // After the refusal the text, the file and the reply target are all back, and the hub's
        // error text is shown after the failure prefix.
        QCOMPARE(field()->toPlainText(), QStringLiteral("添付します"));
        QCOMPARE(_composer->pendingFiles().size(), 1);
        QCOMPARE(_composer->pendingFiles().first().name, QStringLiteral("議事録.docx"));
        QCOMPARE(_composer->replyTarget()->id(), std::optional<qint64>(301));
        QCOMPARE(shownAppMessage(), QStringLiteral("送信に失敗しました: メッセージが長すぎます。"));
        QCOMPARE(_list->count(), 0);

        // A text send fails too: its "送信中" row goes.
        _composer->cancelReply();
        _composerRemoveFiles();
        _chat->answerJson(FakeChatHub::send(), 422, refusal());
        // The field still holds the restored text, so this press sends it again.
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(2));
        QTRY_VERIFY(!_composer->isSending());
        // The sending row is removed on refusal rather than left as failed, and the text goes back
        // to the field.
        QCOMPARE(_list->count(), 0);
        QCOMPARE(field()->toPlainText(), QStringLiteral("添付します"));
    }

    // A message with a file whose answer is later than the composer waits: the file was
    // uploaded and the message may be stored, so it is listed as "未確認" with its file and
    // nothing is put back; the hub's copy then takes that row's place, and the answer that
    // comes after it changes nothing.
    void aFileSendWithoutAnswerStaysUnconfirmed()
    {
        // The composer waits only 300 ms for an answer; the send is answered after 1.5 s, so the
        // composer stops waiting well before the answer arrives.
        _composer->setAnswerWait(std::chrono::milliseconds(300));
        _nextPick = {fileWithBytes(QStringLiteral("見積書.pdf"), "%PDF-1.4 test")};
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 1);
        _chat->answer(FakeChatHub::upload(roomId),
                      Response::json(201,
                                     QJsonObject{{"file_url", "/storage/chat/12/a.pdf"},
                                                 {"file_path", "chat/12/a.pdf"}}));
        QJsonObject stored = FakeChatHub::messageJson(304, me, "佐藤", "資料です");
        stored.insert("attachments",
                      QJsonArray{QJsonObject{{"url", "/storage/chat/12/a.pdf"},
                                             {"path", "chat/12/a.pdf"},
                                             {"name", "見積書.pdf"}}});
        _chat->answer(FakeChatHub::send(),
                      Response::json(201, QJsonObject{{"data", stored}}).withDelay(1'500));
        type(QStringLiteral("資料です"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(1));
        QTRY_VERIFY(!_composer->isSending());
        // One row, unconfirmed, carrying the uploaded file's url, while the field and the pending
        // files stay empty.
        QCOMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::unconfirmed);
        QCOMPARE(_list->messageAt(0).attachments().size(), 1);
        QCOMPARE(_list->messageAt(0).attachments().first().url(),
                 QStringLiteral("/storage/chat/12/a.pdf"));
        QVERIFY(field()->toPlainText().isEmpty());
        QVERIFY(_composer->pendingFiles().isEmpty());

        // A copy of the stored message handed to UnsettledSends is claimed for the unconfirmed
        // row, which becomes the sent message with id 304 in place.
        QVERIFY(UnsettledSends::instance().claimCopy(roomId, Message::fromJson(stored)));
        QCOMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).id(), std::optional<qint64>(304));
        QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::sent);
        // Waits out the rest of the held 1.5 s answer; when it arrives it must neither add a row
        // nor trigger another send.
        QTest::qWait(1'400); // the held answer
        QCOMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).id(), std::optional<qint64>(304));
        QCOMPARE(int(sends().size()), 1);
    }

    // The same file send answered late with a 500, and the hub's newest page lacks it: the row
    // is failed, and taken back its text and its file return to the composer, in front of what
    // was typed since.
    void aFileSendTheHubLacksComesBackWithItsFile()
    {
        _composer->setAnswerWait(std::chrono::milliseconds(300));
        // A window of zero means nothing is held back for being recently handled, so the only
        // thing that can delay the failure is the send still being in flight.
        UnsettledSends::instance().setStillHandledFor(std::chrono::milliseconds(0));
        _nextPick = {fileWithBytes(QStringLiteral("見積書.pdf"), "%PDF-1.4 test")};
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 1);
        _chat->answer(FakeChatHub::upload(roomId),
                      Response::json(201,
                                     QJsonObject{{"file_url", "/storage/chat/12/a.pdf"},
                                                 {"file_path", "chat/12/a.pdf"}}));
        // A 500 after 1 s: later than the composer's 300 ms wait, so the row is unconfirmed first,
        // and the status alone does not decide the outcome.
        _chat->answer(
                FakeChatHub::send(),
                Response::json(500, QJsonObject{{"message", "Server Error"}}).withDelay(1'000));
        type(QStringLiteral("資料です"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(1));
        QTRY_VERIFY(!_composer->isSending());
        QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::unconfirmed);
        // While the hub handles it, a page that lacks it proves nothing.
        UnsettledSends::instance().catchUp(roomId, QList<Message>());
        QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::unconfirmed);

        // A 500 proves nothing either (a gateway's, maybe); a page that lacks the message does.
        QTRY_VERIFY(!UnsettledSends::instance().ofRoom(roomId).first().inFlight);
        QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::unconfirmed);
        // With the send no longer in flight, a newest page that lacks it turns the row failed.
        UnsettledSends::instance().catchUp(roomId, QList<Message>());
        QCOMPARE(_list->count(), 1);
        QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::failed);
        // Typed before the take-back so the result shows the failed text placed in front of it.
        type(QStringLiteral("追記"));
        _composer->takeBackFailed(*_list->messageAt(0).localSendId());
        QCOMPARE(_list->count(), 0);
        // The taken-back text, a line break, then what was typed since; the file returns to the
        // pending list.
        QCOMPARE(field()->toPlainText(), QStringLiteral("資料です\n追記"));
        QCOMPARE(_composer->pendingFiles().size(), 1);
        QCOMPARE(_composer->pendingFiles().first().name, QStringLiteral("見積書.pdf"));
        // Kept, without a row, until the text is sent or discarded.
        QCOMPARE(UnsettledSends::instance().ofRoom(roomId).size(), 1);
        QVERIFY(!UnsettledSends::instance().ofRoom(roomId).first().listed);
    }

    // A message with a file whose room closes while the file uploads: the upload and the send
    // go on without the room, and what the hub refused or left unanswered is offered back when
    // the room opens again (the room may open again before the answer, too). Nothing the user
    // sent is lost, and nothing goes twice.
    void aRoomClosedDuringAnUploadLosesNothing_data()
    {
        // uploadStatus and sendStatus are the hub's answers; sendsSeen is how many sends the hub
        // must record; offered names where the message comes back.
        QTest::addColumn<int>("uploadStatus");
        QTest::addColumn<int>("sendStatus");
        QTest::addColumn<bool>("reopenBeforeTheAnswer");
        QTest::addColumn<int>("sendsSeen");
        QTest::addColumn<QString>("offered"); // "", "row" or "composer"

        // Both answers are 201: nothing comes back and the hub's copy is the result, whether the
        // room reopens before or after.
        QTest::newRow("sent") << 201 << 201 << false << 1 << "";
        QTest::newRow("sent, the room open again meanwhile") << 201 << 201 << true << 1 << "";
        // A refused upload never reaches the send route, so zero sends, and text and file return
        // to the composer.
        QTest::newRow("upload refused") << 422 << 0 << false << 0 << "composer";
        QTest::newRow("upload refused, the room open again meanwhile")
                << 422 << 0 << true << 0 << "composer";
        // A send refused with 422 returns text and file to the composer; a 504 proves nothing, so
        // the message stays as an unconfirmed row.
        QTest::newRow("send refused") << 201 << 422 << false << 1 << "composer";
        QTest::newRow("send unanswered by the gateway") << 201 << 504 << false << 1 << "row";
    }

    void aRoomClosedDuringAnUploadLosesNothing()
    {
        QFETCH(int, uploadStatus);
        QFETCH(int, sendStatus);
        QFETCH(bool, reopenBeforeTheAnswer);
        QFETCH(int, sendsSeen);
        QFETCH(QString, offered);
        const QString text = QStringLiteral("資料です");
        _nextPick = {fileWithBytes(QStringLiteral("見積書.pdf"), "%PDF-1.4 test")};
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 1);
        const QJsonObject uploaded{{"file_url", "/storage/chat/12/a.pdf"},
                                   {"file_path", "chat/12/a.pdf"}};
        // Every upload answer is held 600 ms so the page can be deleted while the upload is still
        // open.
        _chat->answer(FakeChatHub::upload(roomId),
                      uploadStatus == 201 ? Response::json(201, uploaded).withDelay(600)
                                          : Response::json(uploadStatus, refusal()).withDelay(600));
        QJsonObject stored = FakeChatHub::messageJson(304, me, "佐藤", text);
        stored.insert("attachments", QJsonArray{uploaded});
        _chat->answer(FakeChatHub::send(),
                      sendStatus == 201 ? Response::json(201, QJsonObject{{"data", stored}})
                                        : Response::json(sendStatus, refusal()));
        type(text);
        press(Qt::Key_Return, Qt::ControlModifier);
        // Waits until the upload reaches the hub, so the page is deleted during the upload and not
        // before it.
        QTRY_COMPARE(_chat->seen(FakeChatHub::upload(roomId)).size(), 1);
        // The room is left while the file uploads.
        QPointer<MessageComposer> left = _composer;
        // Deleting the page deletes the composer; the QPointer check shows it is gone before the
        // upload answers.
        delete _composer->parentWidget();
        QVERIFY(!left);
        if (reopenBeforeTheAnswer)
            openRoom();

        // Settled means no send kept for room 12 is still in the sending state, whichever page, if
        // any, is open.
        const auto settled = [] {
            for (const UnsettledSends::Send &send : UnsettledSends::instance().ofRoom(roomId)) {
                if (send.shown.sendStatus() == MessageSendStatus::sending)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(settled());
        QCOMPARE(int(sends().size()), sendsSeen);
        // When a send happened, it carried the uploaded file even though no composer existed when
        // it was made.
        if (sendsSeen > 0) {
            const QJsonArray attachments = sends().first().json().value("attachments").toArray();
            QCOMPARE(attachments.size(), 1);
            QCOMPARE(attachments.first().toObject().value("url").toString(),
                     QStringLiteral("/storage/chat/12/a.pdf"));
        }
        // Opens the room only now in the cases that did not reopen it earlier.
        if (!reopenBeforeTheAnswer) {
            QVERIFY(_composer.isNull());
            openRoom();
        }

        // Text and file come back together, with the take-back notice, and no row for the message.
        if (offered == QLatin1String("composer")) {
            QCOMPARE(field()->toPlainText(), text);
            QCOMPARE(_composer->pendingFiles().size(), 1);
            QCOMPARE(_composer->pendingFiles().first().name, QStringLiteral("見積書.pdf"));
            QCOMPARE(shownAppMessage(),
                     QStringLiteral("送信できなかったメッセージを入力欄に戻しました"));
            QCOMPARE(_list->count(), 0);
            if (sendsSeen == 1) {
                // The banner once it has faded in.
                QTRY_VERIFY(qobject_cast<QGraphicsOpacityEffect *>(
                                    currentAppMessage()->graphicsEffect())
                                    ->opacity()
                            >= 1.0);
                QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("message_composer_taken_back"))
                                 .isEmpty());
            }
        } else {
            QVERIFY(field()->toPlainText().isEmpty());
            QVERIFY(_composer->pendingFiles().isEmpty());
        }
        if (offered == QLatin1String("row")) {
            // The gateway timeout leaves an unconfirmed row carrying its file rather than
            // returning anything to the composer.
            QCOMPARE(_list->count(), 1);
            QCOMPARE(_list->messageAt(0).sendStatus(), MessageSendStatus::unconfirmed);
            QCOMPARE(_list->messageAt(0).attachments().size(), 1);
        } else if (offered == QLatin1String("composer")) {
            // Kept until the text offered back is sent or discarded.
            QCOMPARE(UnsettledSends::instance().ofRoom(roomId).size(), 1);
        } else {
            // A stored message leaves nothing behind in UnsettledSends.
            QVERIFY(UnsettledSends::instance().ofRoom(roomId).isEmpty());
        }
        // A room reopened before the answer receives the hub's copy without being opened again.
        if (offered.isEmpty() && reopenBeforeTheAnswer) {
            // The room open again shows the message once the hub has returned it.
            QCOMPARE(_list->count(), 1);
            QCOMPARE(_list->messageAt(0).id(), std::optional<qint64>(304));
        }
    }

    // A send refused while the user typed on: the text that failed goes back in front of what
    // was typed meanwhile, and the reply chosen meanwhile stays.
    void aFailedSendKeepsWhatWasTypedSince()
    {
        // The first send replies to message 301.
        _composer->startReply(listed(301, QStringLiteral("お疲れさまです")));
        // The refusal is held 300 ms so that a new reply target and more text can come in while
        // the send is open.
        _chat->answer(FakeChatHub::send(), Response::json(422, refusal()).withDelay(300));
        type(QStringLiteral("議事録です"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(1));
        // A new reply target chosen while the first send is open; it must survive the refusal.
        _composer->startReply(listed(302, QStringLiteral("明日の件")));
        type(QStringLiteral("追記"));
        QTRY_VERIFY(!_composer->isSending());
        // The refused text goes before the later text with a line break, the cursor at the very
        // end.
        QCOMPARE(field()->toPlainText(), QStringLiteral("議事録です\n追記"));
        QCOMPARE(field()->textCursor().position(), int(field()->toPlainText().size()));
        // The reply chosen during the send wins over the refused send's own reply target 301.
        QCOMPARE(_composer->replyTarget()->id(), std::optional<qint64>(302));
        QCOMPARE(_list->count(), 0);
        QVERIFY(shownAppMessage().startsWith(QStringLiteral("送信に失敗しました: ")));
    }

    void replyAndEditBodies()
    {
        // The target has no text and one image attachment, so its preview falls back to the
        // attachment label.
        const Message target =
                listed(301, QString(),
                       {Attachment(QStringLiteral("/s/a.png"), QStringLiteral("chat/12/a.png"),
                                   QStringLiteral("a.png"), 10, QStringLiteral("image"))});
        _composer->startReply(target);
        auto *replyText = find<QLabel>(QStringLiteral("composerReplyText"));
        QVERIFY(replyText->isVisible());
        // The label may be elided, so the full text is read from the tooltip when the label has
        // one.
        QCOMPARE(replyText->toolTip().isEmpty() ? replyText->text() : replyText->toolTip(),
                 QStringLiteral("山田 太郎 に返信: 📎 添付ファイル"));
        type(QStringLiteral("確認しました"));
        press(Qt::Key_Return, Qt::ControlModifier);
        // The optimistic row already carries the reply's preview before the hub answers.
        QCOMPARE(_list->messageAt(0).replyTo()->contentPreview(),
                 std::optional<QString>(QStringLiteral("📎 添付ファイル")));
        QVERIFY(waitForSends(1));
        QCOMPARE(keyOrder(sends().first().body),
                 QStringList({"room_id", "message", "reply_to_message_id"}));
        QCOMPARE(sends().first().json().value("reply_to_message_id").toInteger(), 301);
        // The reply target is cleared once the send starts; it has no effect on the next message.
        QVERIFY(!_composer->replyTarget());
        QTRY_VERIFY(!_composer->isSending());

        // Editing: the text untrimmed, the reply target dropped; Meta+Enter saves.
        _list->appendNew({target});
        _composer->startReply(listed(302, QStringLiteral("別件")));
        // Starting an edit drops the reply chosen just before it, shows the edit banner and
        // disables the options button.
        _composer->startEdit(listed(301, QStringLiteral(" 元の文 "), target.attachments()));
        // The field shows the stored text as it is, blanks included; the body sent below is
        // trimmed.
        QCOMPARE(field()->toPlainText(), QStringLiteral(" 元の文 "));
        QVERIFY(!_composer->replyTarget());
        QVERIFY(find(QStringLiteral("composerEditBanner"))->isVisible());
        QVERIFY(!find(QStringLiteral("composerOptionsButton"))->isEnabled());
        type(QStringLiteral("修正"));
        press(Qt::Key_Return, Qt::MetaModifier);
        // The edit goes to the update route for message 301, not to the send route.
        QTRY_COMPARE(_chat->seen(FakeChatHub::updateMessage(301)).size(), 1);
        const FakeHub::Request edit = _chat->seen(FakeChatHub::updateMessage(301)).first();
        // An edit body has content and attachments only; the existing attachments are sent again,
        // identified by their path.
        QCOMPARE(keyOrder(edit.body), QStringList({"content", "attachments"}));
        QCOMPARE(edit.json().value("content").toString(), QStringLiteral("元の文 修正"));
        QCOMPARE(edit.json().value("attachments").toArray().first().toObject().value("path"),
                 QJsonValue("chat/12/a.png"));
        QCOMPARE(sends().size(), 1);
        // A successful edit leaves editing mode and empties the field.
        QTRY_VERIFY(!_composer->editingMessage());
        QVERIFY(field()->toPlainText().isEmpty());
        QCOMPARE(_list->messageAt(_list->count() - 1).content(), QStringLiteral("修正しました"));
    }

    void aFailedEditStaysEditing()
    {
        _composer->startEdit(listed(301, QStringLiteral("元の文")));
        // A 422 on the update proves the edit was not stored, so the composer reports a failure
        // and keeps editing.
        _chat->answerJson(FakeChatHub::updateMessage(301), 422, refusal());
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(shownAppMessage().startsWith(QStringLiteral("更新に失敗しました: ")));
        QTRY_VERIFY(!_composer->isSending());
        QVERIFY(_composer->editingMessage());
        // The text and the edit stay so the user can save again; nothing goes to the send route.
        QCOMPARE(field()->toPlainText(), QStringLiteral("元の文"));
        QCOMPARE(sends().size(), 0);
    }

    // An edit that the hub took, and then answered with a 500 or cut with a FIN or a reset: the
    // composer says it is not known yet and reads the message back; the row shows what the hub
    // holds, and the edit ends when the hub holds its text, or stays to be saved again when it
    // holds the old one. Nothing says that it failed.
    void anEditOfUnknownOutcomeShowsWhatTheHubHolds_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("stored");
        // Each ending that does not prove the outcome appears twice: once with the hub holding the
        // edited text, once holding the old text.
        for (const QString &ending : FakeHub::Response::notProvingEndings()) {
            QTest::addRow("%s, stored", qPrintable(ending)) << ending << true;
            QTest::addRow("%s, not stored", qPrintable(ending)) << ending << false;
        }
    }

    void anEditOfUnknownOutcomeShowsWhatTheHubHolds()
    {
        QFETCH(QString, ending);
        // Held until the test function returns.
        const auto shortWait = ShortChangeWait::forEnding(ending);
        QFETCH(bool, stored);
        // The list holds only message 301, the row being edited.
        _list->replaceAll({listed(301, QStringLiteral("元の文"))});
        const QString held = stored ? QStringLiteral("元の文 修正") : QStringLiteral("元の文");
        // Every read of the room's messages answers message 301 with the text the hub holds in
        // this row, so reading back reveals the outcome.
        _chat->setDefault(
                FakeChatHub::messages(roomId),
                Response::json(200,
                               QJsonObject{{"messages",
                                            QJsonObject{{"data",
                                                         QJsonArray{FakeChatHub::messageJson(
                                                                 301, me, "佐藤 花子", held)}}}}}));
        // The update's answer is one of the endings that cannot show whether the edit was stored.
        _chat->answer(FakeChatHub::updateMessage(301), Response::notProving(ending));
        _composer->startEdit(_list->messageAt(0));
        type(QStringLiteral(" 修正"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(
                shownAppMessage(),
                QStringLiteral("メッセージの編集がサーバーに届いたか、まだ確認できていません。"));
        QTRY_VERIFY(!_composer->isSending());
        // One update only, no second attempt, and exactly one read of the messages.
        QCOMPARE(_chat->seen(FakeChatHub::updateMessage(301)).size(), 1);
        QTRY_COMPARE(_chat->seen(FakeChatHub::messages(roomId)).size(), 1);
        // The row takes the hub's text, whichever it is.
        QTRY_COMPARE(_list->messageAt(0).content(), held);
        // Editing ends only when the hub holds the edited text; otherwise the edit and the typed
        // text stay to be saved again, and the send button stays enabled.
        QCOMPARE(bool(_composer->editingMessage()), !stored);
        QCOMPARE(field()->toPlainText(), stored ? QString() : QStringLiteral("元の文 修正"));
        QVERIFY(find(QStringLiteral("composerSendButton"))->isEnabled());
    }

    // A text offered back into the composer (its send refused) stays stored until it is sent
    // or taken out of the composer: a quit meanwhile, or the room closed, offers it again.
    void aTextOfferedBackStaysStoredUntilSentOrDiscarded_data()
    {
        // What happens to the text offered back: it is sent, it is cleared from the field, the app
        // quits, or the room closes.
        QTest::addColumn<QString>("then");
        QTest::newRow("sent") << "sent";
        QTest::newRow("discarded") << "discarded";
        QTest::newRow("a quit") << "quit";
        QTest::newRow("the room closed") << "closed";
    }

    void aTextOfferedBackStaysStoredUntilSentOrDiscarded()
    {
        QFETCH(QString, then);
        // Refused with 422, so the text comes back to the field and stays stored in
        // UnsettledSends, with no row.
        _chat->answerJson(FakeChatHub::send(), 422, refusal());
        type(QStringLiteral("見積書を送ります"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(field()->toPlainText(), QStringLiteral("見積書を送ります"));
        QTRY_VERIFY(!_composer->isSending());
        QCOMPARE(UnsettledSends::instance().ofRoom(roomId).size(), 1);
        QCOMPARE(_list->count(), 0);
        if (then == QLatin1String("sent")) {
            // Sending the restored text succeeds (no second refusal is queued) and clears the
            // stored entry.
            press(Qt::Key_Return, Qt::ControlModifier);
            QVERIFY(waitForSends(2));
            QTRY_VERIFY(!_composer->isSending());
            QVERIFY(UnsettledSends::instance().ofRoom(roomId).isEmpty());
            QCOMPARE(_list->count(), 1);
            return;
        }
        if (then == QLatin1String("discarded")) {
            // Emptying the field counts as discarding; the stored entry goes at once.
            field()->selectAll();
            press(Qt::Key_Delete);
            QVERIFY(UnsettledSends::instance().ofRoom(roomId).isEmpty());
            return;
        }
        if (then == QLatin1String("quit"))
            UnsettledSends::instance().reload(); // as the next start reads the file
        else
            delete _composer->parentWidget(); // the conversation goes
        // Whether after a reload or after the page was deleted, the reopened room offers the same
        // text in the field again, with the entry still stored.
        openRoom();
        QCOMPARE(field()->toPlainText(), QStringLiteral("見積書を送ります"));
        QCOMPARE(UnsettledSends::instance().ofRoom(roomId).size(), 1);
    }

    void fileLimitsAndQuota()
    {
        QList<PickedFile> seven;
        for (int i = 1; i <= 7; ++i)
            seven.append(fileWithBytes(QStringLiteral("写真%1.png").arg(i), "png"));
        // Five first, then all seven: only five more fit under the limit of ten.
        _nextPick = seven.mid(0, 5);
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 5);
        _nextPick = seven;
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 10);
        // The notice states the five that could still be added, and the files added are the first
        // five of the second pick in order, ending with the fifth.
        QCOMPARE(shownAppMessage(), QStringLiteral("最大10個まで。あと 5 個追加できます"));
        QCOMPARE(_composer->pendingFiles().last().name, QStringLiteral("写真5.png"));
        // A third pick with ten files already pending adds nothing and shows the limit notice.
        _composerPickFiles();
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("添付できるファイルは最大10個までです"));

        // With a quota value constructed from true, a pick shows the chat-storage notice instead
        // of adding files.
        _quota = StorageQuota(true);
        _composerPickFiles();
        QTRY_VERIFY(shownAppMessage().startsWith(QStringLiteral("チャットの保存容量(1GB)")));
    }

    // The sheet opens with the keyboard focus on its first entry, which shows as the navy tint
    // of the app's other focus marks and not as the style's focus frame.
    void theSheetsFocusedEntryShowsTheTint()
    {
        // The sheet opens from the button, and its first entry is given focus by a tab reason,
        // which is what makes the focus mark appear.
        QTest::mouseClick(find<QToolButton>(QStringLiteral("composerOptionsButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(find(QStringLiteral("composerOptionsSheet"))
                    && find(QStringLiteral("composerOptionsSheet"))->isVisible());
        auto *first = find<QPushButton>(QStringLiteral("composerOptionAttach"));
        first->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(first->hasFocus());
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("composer_options_sheet_focus"))
                         .isEmpty());
        // The entry's left margin, before its icon, on the sheet: tinted, without a frame line;
        // the margin of an entry without the focus is the sheet's white.
        QWidget *sheet = find(QStringLiteral("composerOptionsSheet"));
        // The grab is taken from the sheet alone, so entry coordinates are mapped into the sheet.
        const QImage shown = sheet->grab().toImage();
        const QRect entry(first->mapTo(sheet, QPoint(0, 0)), first->size());
        const QWidget *other = find(QStringLiteral("composerOptionNotifyAt"));
        // Four pixels in from the left edge of an unfocused entry, at half its height, is expected
        // to be plain white.
        const QPoint otherMargin = other->mapTo(sheet, QPoint(4, other->height() / 2));
        QCOMPARE(shown.pixelColor(otherMargin), QColor(Qt::white));
        // Every pixel of the focused entry's first eight columns must be non-white, and its blue
        // must exceed its red by less than 30.
        for (int y = entry.top(); y <= entry.bottom(); ++y) {
            for (int x = entry.left(); x < entry.left() + 8; ++x) {
                const QColor c = shown.pixelColor(x, y);
                QVERIFY2(c.blue() - c.red() < 30 && c != QColor(Qt::white),
                         qPrintable(QStringLiteral("at %1,%2: %3").arg(x).arg(y).arg(c.name())));
            }
        }
    }

    void notifyNowFromTheSheetGoesWithTheNextText()
    {
        QTest::mouseClick(find<QToolButton>(QStringLiteral("composerOptionsButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(find(QStringLiteral("composerOptionNotifyNow")));
        auto *sheet = find(QStringLiteral("composerOptionsSheet"));
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(!saveScreenshot(_host.get(), QStringLiteral("composer_options_sheet")).isEmpty());
        // Choosing notify-now closes the sheet, shows the notify bar and a dot on the options
        // button.
        QTest::mouseClick(find<QPushButton>(QStringLiteral("composerOptionNotifyNow")),
                          Qt::LeftButton);
        QTRY_VERIFY(_composer->notifyNow());
        QTRY_VERIFY(find(QStringLiteral("composerNotifyBar"))->isVisible());
        QVERIFY(find(QStringLiteral("composerOptionsDot"))->isVisible());

        // A sticker goes without it and leaves it for the next text.
        QTest::mouseClick(find<QToolButton>(QStringLiteral("composerStickerButton")),
                          Qt::LeftButton);
        auto *grid = find<QListWidget>(QStringLiteral("EmojiGrid"));
        QTRY_VERIFY(grid->isVisible());
        // Clicking the first emoji in the grid sends it at once as a message.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualItemRect(grid->item(0)).center());
        QVERIFY(waitForSends(1));
        // The sticker's body has only room_id and message: notify_now is left out even though it
        // is on.
        QCOMPARE(sends().first().json(), QJsonObject({{"room_id", roomId}, {"message", "😀"}}));
        QVERIFY(!find(QStringLiteral("composerStickerPanel"))->isVisible());
        QTRY_VERIFY(!_composer->isSending());
        // notify-now survives the sticker and waits for the next text.
        QVERIFY(_composer->notifyNow());

        type(QStringLiteral("至急ご確認ください"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(2));
        // notify_now is written last and goes with the text; the composer turns it off after that
        // send.
        QCOMPARE(keyOrder(sends().at(1).body), QStringList({"room_id", "message", "notify_now"}));
        QCOMPARE(sends().at(1).json().value("notify_now"), QJsonValue(true));
        QVERIFY(!_composer->notifyNow());
    }

    QStringList mentionRows() const
    {
        QStringList rows;
        auto *list = find<QListWidget>(QStringLiteral("composerMentionList"));
        // A hidden list gives no rows, so an empty result means the list is closed.
        if (!list->isVisible())
            return rows;
        for (int i = 0; i < list->count(); ++i)
            rows.append(list->item(i)->text());
        return rows;
    }

    void clickMention(const QString &row) const
    {
        auto *list = find<QListWidget>(QStringLiteral("composerMentionList"));
        // Needs the exact row text; a missing row fails the current test.
        const QList<QListWidgetItem *> items = list->findItems(row, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items.first()).center());
    }

    void mentionListFollowsTheQuery()
    {
        // An @ right after other characters opens no mention list.
        type(QStringLiteral("abc@"));
        QVERIFY(!_composer->mentionActive());
        press(Qt::Key_Backspace);
        // After a blank, an @ opens the list with every choice: @all and eight members.
        type(QStringLiteral(" @"));
        const QStringList rows = mentionRows();
        QCOMPARE(rows.size(), 9);
        QCOMPARE(rows.first(), QStringLiteral("@all（全員に通知）"));
        QCOMPARE(rows.at(1), QStringLiteral("山田 太郎"));
        QCOMPARE(rows.last(), QStringLiteral("渡辺 翔"));
        QVERIFY(!saveScreenshot(_composer, QStringLiteral("composer_mentions")).isEmpty());
        // Typing after the @ filters the list; this query leaves a single member.
        type(QStringLiteral("佐藤"));
        QCOMPARE(mentionRows(), QStringList({"佐藤 花子"}));
        // A query with no match closes the list.
        type(QStringLiteral("x"));
        QVERIFY(!_composer->mentionActive());
        // Three backspaces remove the x and the two query characters, leaving the text ending in a
        // bare @.
        press(Qt::Key_Backspace);
        press(Qt::Key_Backspace);
        press(Qt::Key_Backspace);
        // This query matches both the @all row and the member whose name starts with the same
        // letters in another case.
        type(QStringLiteral("al"));
        QCOMPARE(mentionRows(), QStringList({"@all（全員に通知）", "Alice Smith"}));
        clickMention(QStringLiteral("Alice Smith"));
        // Picking replaces the @ and the query with @ plus the full name and a trailing blank, and
        // puts the cursor at the end.
        QCOMPARE(field()->toPlainText(), QStringLiteral("abc @Alice Smith "));
        QCOMPARE(field()->textCursor().position(), int(field()->toPlainText().size()));
        QVERIFY(!_composer->mentionActive());
    }

    // The list is worked from the keyboard without leaving the field: Down and Up move the
    // choice (round at the ends), Enter picks it, Escape closes the list and leaves the text.
    void mentionListWorksFromTheKeyboard()
    {
        type(QStringLiteral("@"));
        QVERIFY(_composer->mentionActive());
        auto *list = find<QListWidget>(QStringLiteral("composerMentionList"));
        // The first row, @all, is the current one when the list opens.
        QCOMPARE(list->currentRow(), 0);
        // Two steps down reach the third row, the second member, while the keyboard focus stays in
        // the field.
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        QCOMPARE(list->currentItem()->text(), QStringLiteral("佐藤 花子"));
        QVERIFY(field()->hasFocus());
        QVERIFY(!saveScreenshot(_composer, QStringLiteral("composer_mentions_keyboard")).isEmpty());
        // With the list open, Enter picks instead of breaking the line; the pick is recorded as
        // member id 2 with its name.
        press(Qt::Key_Return);
        QCOMPARE(field()->toPlainText(), QStringLiteral("@佐藤 花子 "));
        QCOMPARE(_composer->mentionMap(),
                 (QList<std::pair<qint64, QString>>{{2, QStringLiteral("佐藤 花子")}}));
        QVERIFY(!_composer->mentionActive());

        type(QStringLiteral("@"));
        // Up from the first row wraps to the last one, the eighth member.
        press(Qt::Key_Up);
        QCOMPARE(list->currentItem()->text(), QStringLiteral("渡辺 翔"));
        // Escape closes the list and leaves the @ typed so far.
        press(Qt::Key_Escape);
        QVERIFY(!_composer->mentionActive());
        QVERIFY(!list->isVisible());
        QCOMPARE(field()->toPlainText(), QStringLiteral("@佐藤 花子 @"));
        // With the list closed, Enter is a line break again.
        press(Qt::Key_Return);
        QCOMPARE(field()->toPlainText(), QStringLiteral("@佐藤 花子 @\n"));
        QVERIFY(sends().isEmpty());
    }

    void mentionsGoOnlyWhenPickedAndStillThere()
    {
        // The query picks the first member, id 1, and then @all is picked; the picks show as @name
        // and @all followed by blanks.
        type(QStringLiteral("@山"));
        clickMention(QStringLiteral("山田 太郎"));
        type(QStringLiteral("@"));
        clickMention(QStringLiteral("@all（全員に通知）"));
        type(QStringLiteral("確認お願いします"));
        QCOMPARE(field()->toPlainText(), QStringLiteral("@山田 太郎 @all 確認お願いします"));
        _chat->answer(
                FakeChatHub::send(),
                Response::json(
                        201, QJsonObject{{"data", FakeChatHub::messageJson(303, me, "佐藤", "x")}})
                        .withDelay(100));
        press(Qt::Key_Return, Qt::ControlModifier);
        // The optimistic row already carries the picked member and the @all flag.
        QCOMPARE(_list->messageAt(0).mentionUserIds(), QList<qint64>({1}));
        QVERIFY(_list->messageAt(0).mentionAll());
        QVERIFY(waitForSends(1));
        // mentions and mention_all come after message in the body.
        QCOMPARE(keyOrder(sends().at(0).body),
                 QStringList({"room_id", "message", "mentions", "mention_all"}));
        QCOMPARE(sends().at(0).json().value("mentions").toArray(), QJsonArray({1}));
        QCOMPARE(sends().at(0).json().value("mention_all"), QJsonValue(true));
        // The picks are cleared once the send starts.
        QVERIFY(_composer->mentionMap().isEmpty());
        QTRY_VERIFY(!_composer->isSending());

        // Picked, then the name deleted; "@all" typed by hand; "@all" picked but run on.
        type(QStringLiteral("@佐"));
        clickMention(QStringLiteral("佐藤 花子"));
        field()->selectAll();
        press(Qt::Key_Delete);
        type(QStringLiteral("@all 手入力です"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(2));
        QCOMPARE(keyOrder(sends().at(1).body), QStringList({"room_id", "message"}));
        QTRY_VERIFY(!_composer->isSending());

        type(QStringLiteral("@a"));
        clickMention(QStringLiteral("@all（全員に通知）"));
        // The backspace removes the blank after the picked @all, and the x typed next runs on to
        // "@allx", which no longer counts as @all.
        press(Qt::Key_Backspace);
        type(QStringLiteral("x"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(3));
        QCOMPARE(sends().at(2).json().value("message").toString(), QStringLiteral("@allx"));
        QVERIFY(!sends().at(2).json().contains("mention_all"));
        QTRY_VERIFY(!_composer->isSending());

        // At the very end without a blank it counts; a failed send gives the picks back.
        type(QStringLiteral("@a"));
        clickMention(QStringLiteral("@all（全員に通知）"));
        press(Qt::Key_Backspace);
        _chat->answerJson(FakeChatHub::send(), 422, refusal());
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(4));
        QCOMPARE(sends().at(3).json().value("mention_all"), QJsonValue(true));
        QTRY_VERIFY(!_composer->isSending());
        // The refusal gives the @all pick back to the composer along with the text.
        QVERIFY(_composer->mentionAllPicked());
    }

    QWidget *dialogWith(const QString &name) const
    {
        // Starts at the named widget and climbs the parents to the enclosing AppDialog; null if
        // there is none.
        QWidget *inner = find(name);
        QWidget *dialog = inner;
        while (dialog && !qobject_cast<AppDialog *>(dialog))
            dialog = dialog->parentWidget();
        return dialog;
    }

    void pressOk(const QString &inside) const
    {
        QWidget *dialog = dialogWith(inside);
        QVERIFY(dialog);
        // The dialog's OK button is found by its label.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("OK")) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        // QFAIL, like the QVERIFY above, returns from this helper only; the failure is still
        // recorded for the test that called it.
        QFAIL("no OK button");
    }

    void notifyAtPickedAndPastTimeRefused()
    {
        const QDateTime now = QDateTime::currentDateTime();
        _chooseOption(QStringLiteral("composerOptionNotifyAt"));
        QTRY_VERIFY(find(QStringLiteral("datePickCalendar")));
        auto *calendar = find<QCalendarWidget>(QStringLiteral("datePickCalendar"));
        // The calendar runs from today to 30 days ahead.
        QCOMPARE(calendar->minimumDate(), now.date());
        QCOMPARE(calendar->maximumDate(), now.addSecs(30 * 24 * 60 * 60).date());
        const QDate lastDay = calendar->maximumDate();
        calendar->setSelectedDate(lastDay);
        pressOk(QStringLiteral("datePickCalendar"));
        QTRY_VERIFY(find(QStringLiteral("timePickField")));
        auto *time = find<QTimeEdit>(QStringLiteral("timePickField"));
        const QTime later = now.addSecs(60).time();
        // The time field starts at one minute from now, with the seconds dropped.
        QCOMPARE(time->time(), QTime(later.hour(), later.minute()));
        time->setTime(QTime(23, 59));
        pressOk(QStringLiteral("timePickField"));
        // The last allowed day at 23:59 is the chosen notify time.
        const QDateTime expected(lastDay, QTime(23, 59));
        QTRY_COMPARE(_composer->notifyAt(), std::optional<QDateTime>(expected));
        auto *chip = find<QToolButton>(QStringLiteral("composerNotifyAtChip"));
        // The chip shows month/day and time, followed by the notify suffix.
        QCOMPARE(chip->text(), expected.toString(QStringLiteral("MM/dd 23:59")) + " に通知");
        QVERIFY(!saveScreenshot(_composer, QStringLiteral("composer_notify_at")).isEmpty());

        type(QStringLiteral("月末の締めです"));
        press(Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitForSends(1));
        // notify_at comes after message and is written as local time with milliseconds and no
        // zone.
        QCOMPARE(keyOrder(sends().at(0).body), QStringList({"room_id", "message", "notify_at"}));
        QCOMPARE(sends().at(0).json().value("notify_at").toString(),
                 expected.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        QTRY_VERIFY(!_composer->isSending());
        // The notify time is cleared once the send goes.
        QVERIFY(!_composer->notifyAt());

        // Today, a minute ago: refused, nothing changes.
        _composerSetNotifyNow();
        // notify-now is turned on so the refused pick can be shown to leave it in place.
        QVERIFY(_composer->notifyNow());
        QTest::mouseClick(find<QToolButton>(QStringLiteral("composerNotifyAtChip")),
                          Qt::LeftButton);
        QTRY_VERIFY(find(QStringLiteral("datePickCalendar")));
        // OK with the calendar's default selection picks today.
        pressOk(QStringLiteral("datePickCalendar"));
        QTRY_VERIFY(find(QStringLiteral("timePickField")));
        const QTime past = QDateTime::currentDateTime().addSecs(-60).time();
        // Just after midnight, one minute earlier falls on the previous day, when it cannot be set
        // as a time today, so the test stops there.
        if (past > QTime::currentTime())
            QSKIP("a minute ago was yesterday");
        find<QTimeEdit>(QStringLiteral("timePickField"))
                ->setTime(QTime(past.hour(), past.minute()));
        pressOk(QStringLiteral("timePickField"));
        // A time in the past is refused with a notice; no notify time is set and notify-now stays
        // on.
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("未来の日時を指定してください"));
        QVERIFY(!_composer->notifyAt());
        QVERIFY(_composer->notifyNow());
    }

    void notifyTimeText()
    {
        // Month, day, hour and minute are always two digits: 7 March 09:05 gives 03/07 09:05.
        QCOMPARE(MessageComposer::formatNotifyAt(QDateTime(QDate(2026, 3, 7), QTime(9, 5))),
                 QStringLiteral("03/07 09:05"));
        QCOMPARE(MessageComposer::formatNotifyAt(QDateTime(QDate(2026, 12, 24), QTime(23, 59))),
                 QStringLiteral("12/24 23:59"));
    }

    void looksRightWithReplyFilesAndNotify()
    {
        // A long file name and a short one, a reply to a long message and notify-now together, to
        // capture the composer with every strip showing.
        _nextPick = {fileWithBytes(QStringLiteral("2026年度_営業計画書_最終版.pdf"), "pdf"),
                     fileWithBytes(QStringLiteral("現場写真.jpg"), "jpg")};
        _composerPickFiles();
        QTRY_COMPARE(_composer->pendingFiles().size(), 2);
        _composer->startReply(listed(301,
                                     QStringLiteral("明日の打ち合わせは10時からでお願いします。"
                                                    "資料は前日までに共有してください。")));
        _composerSetNotifyNow();
        type(QStringLiteral("承知しました。"));
        // A plain Return adds a line break, so the screenshot shows two lines of text.
        press(Qt::Key_Return);
        type(QStringLiteral("資料を添付します"));
        QVERIFY(!saveScreenshot(_composer, QStringLiteral("message_composer")).isEmpty());
    }

private:
    // An entry of the options sheet behind "+", chosen with the mouse.
    void _chooseOption(const QString &entry)
    {
        // Opens the sheet and waits for the entry to be visible before clicking it.
        QTest::mouseClick(find<QToolButton>(QStringLiteral("composerOptionsButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(find(entry) && find(entry)->isVisible());
        QTest::mouseClick(find<QPushButton>(entry), Qt::LeftButton);
        // Waits until the sheet is gone, so the next step does not act on a sheet that is still
        // closing.
        QTRY_VERIFY(!find(QStringLiteral("composerOptionsSheet")));
    }
    // Attaching goes through the sheet's attach entry, which calls the file picker set in openRoom
    // and returns _nextPick.
    void _composerPickFiles() { _chooseOption(QStringLiteral("composerOptionAttach")); }
    void _composerSetNotifyNow() { _chooseOption(QStringLiteral("composerOptionNotifyNow")); }
    void _composerRemoveFiles()
    {
        // Clicks the first remove button found and looks again, until no remove button is left
        // under the host.
        while (auto *remove = find<QToolButton>(QStringLiteral("composerChipRemove")))
            QTest::mouseClick(remove, Qt::LeftButton);
    }
};

TAMSEL_TEST(MessageComposerTest)
#include "message_composer_test.moc"
