/*
 * Drives the feedback form inside an OverlayHost the way a user would, against a fake hub that
 * answers the form's POST to /api/feedback. Each test gets a fresh hub fixture, account token and
 * host in init. show() pushes a new FeedbackScreen through the navigator. The helpers find
 * controls by object name, click and type into them, and send() clicks the send button and waits
 * for the multipart request. The test then checks that request's parts, headers, logs and the app
 * messages shown. Tests that add screenshots replace the screenshot picker, and cleanup clears it
 * so no picker carries over to a later test.
 */
#include "support/app_message_probe.h"
#include "support/hub_account_fixture.h"
#include "support/picture_files.h"
#include "support/screenshot.h"
#include "support/settle.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "feedback/call_history_attachment.h"
#include "feedback/debug_log_collection.h"
#include "feedback/feedback_screen.h"
#include "feedback/log_masker.h"
#include "feedback/screenshot_picker.h"
#include "sip/accounts/account_repository.h"
#include "sip/accounts/sip_registration_status.h"
#include "theme/app_theme.h"
#include "utils/debug_logger.h"
#include "utils/preferences_store.h"
#include "variant/app_variant.h"
#include "widgets/navigator.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

namespace {
// Every test posts here; init gives it a default 201 answer, and a test that calls enqueue gets
// its queued answer ahead of that default.
const QString feedbackPath = QStringLiteral("/api/feedback");

// A small picture of a screen, as PNG bytes.
QByteArray pictureBytes(const QColor &colour)
{
    // A 160 by 120 fill of the given colour with a white 140 by 20 bar at (10, 10), so each
    // picture has something drawn on it besides the flat colour.
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(10, 10, 140, 20), Qt::white);
    painter.end();
    // The QBuffer writes straight into bytes, so after save the array holds a PNG file; the hub
    // later sees such parts as image/png.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

PickedFile picture(const QString &name, const QColor &colour)
{
    const QByteArray bytes = pictureBytes(colour);
    // The size field equals the byte count, and the bytes travel in the file itself with no path,
    // so the screen must read them from memory.
    return PickedFile{name, bytes.size(), std::nullopt, bytes};
}

QString fieldText(const FakeHub::Request &request, const QString &name)
{
    const QList<FakeHub::Part> parts = request.parts(name);
    return parts.isEmpty() ? QStringLiteral("<none>") : parts.first().text();
}
} // namespace

// The feedback form driven like a person would: the report the hub receives, the attachments,
// the messages shown, and a picture of the form.
class FeedbackScreenTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<HubAccountFixture> _fixture;
    std::unique_ptr<OverlayHost> _host;
    // A QPointer becomes null once the screen deletes itself after a successful send, which
    // Settle::untilDeleted relies on.
    QPointer<FeedbackScreen> _screen;
    // Holds the coroutine that pushed the screen so it is not dropped while the push is still
    // under way.
    QCoro::Task<> _waiting;

    FakeHub &hub() const { return _fixture->hub; }

    void show()
    {
        // The test pointer is passed as a parameter, not captured: a coroutine copies its
        // parameters into its frame, but a lambda's captures die with the temporary lambda that is
        // invoked here.
        _waiting = [](FeedbackScreenTest *test) -> QCoro::Task<> {
            test->_screen = new FeedbackScreen;
            co_await test->_host->navigator()->push(test->_screen);
        }(this);
        // Spins the event loop until the coroutine has created the screen and the push has made it
        // visible.
        QTRY_VERIFY(_screen && _screen->isVisible());
    }

    template<typename T>
    T *find(const QString &name) const
    {
        // Callers dereference the result at once, so every name they pass must exist in the form.
        return _screen->findChild<T *>(name);
    }

    void type(const QString &text)
    {
        auto *field = find<QPlainTextEdit>("feedbackMessage");
        // Sets the text directly, with no key events; focus is given first, as a user's typing
        // would.
        field->setFocus();
        field->setPlainText(text);
    }

    // A click on the switch's box.
    void toggle(const QString &name)
    {
        auto *box = find<QCheckBox>(name);
        // x = 8, halfway down the widget, lands on the indicator at the box's left edge rather
        // than on its label.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    void chooseCategory(const QString &label)
    {
        // Clicks every chip whose text matches; a label that matches none clicks nothing and
        // leaves the category at its default.
        for (QPushButton *chip : _screen->findChildren<QPushButton *>("categoryChip")) {
            if (chip->text() == label)
                QTest::mouseClick(chip, Qt::LeftButton);
        }
    }

    std::optional<FakeHub::Request> send()
    {
        QTest::mouseClick(find<QPushButton>("feedbackSend"), Qt::LeftButton);
        // Yields an empty optional when no POST arrives, which every caller checks with QVERIFY
        // before reading it.
        return Settle::nextRequest(hub(), "POST", feedbackPath);
    }

    QList<QWidget *> thumbs() const { return _screen->findChildren<QWidget *>("screenshotThumb"); }
    QLabel *tile(int index) const
    {
        // Index follows findChildren order, which the tests take as the order the screenshots were
        // added.
        return thumbs().at(index)->findChild<QLabel *>("screenshotTile");
    }

private Q_SLOTS:
    // Applied once for the whole run so the saved screenshots show the app's own style.
    void initTestCase() { applyAppTheme(*qApp); }

    void init()
    {
        _fixture = std::make_unique<HubAccountFixture>();
        SipRegistrationStatus::resetForTest();
        // The sip variant is what makes the sent flavor field read "sip".
        AppVariant::setCurrent(AppVariant::sip);
        // This token is the one the requests' Authorization header is checked against.
        AuthService::setToken("tok-5");
        hub().setDefault("POST", feedbackPath, FakeHub::Response::json(201, QJsonObject()));
        _host = std::make_unique<OverlayHost>();
        _host->resize(520, 900);
        _host->show();
        QVERIFY(QTest::qWaitForWindowExposed(_host.get()));
        // A root page below the form lets a refused send be checked by the form still being the
        // top page.
        _host->navigator()->setRoot(new QLabel("account"));
    }

    void cleanup()
    {
        setScreenshotPicker({});
        // Destroying the host takes the navigator and the form with it before the push task is
        // dropped and, last, the fixture with its hub.
        _host.reset();
        _waiting = QCoro::Task<>();
        _fixture.reset();
    }

    void startsEmpty()
    {
        show();
        // Defaults: request category, debug log on, newest call off, no screenshots out of three.
        QCOMPARE(_screen->category(), QStringLiteral("request"));
        QVERIFY(find<QCheckBox>("attachDebugLogSwitch")->isChecked());
        QVERIFY(!find<QCheckBox>("attachNewestCallSwitch")->isChecked());
        QCOMPARE(find<QLabel>("attachmentsCount")->text(), QStringLiteral("0 / 3"));
        QVERIFY(find<QToolButton>("addScreenshotTile")->isVisible());
        QVERIFY(find<QPlainTextEdit>("feedbackMessage")->toPlainText().isEmpty());
    }

    void refusesAMessageOfBlanks()
    {
        show();
        // Spaces, newlines and an ideographic space: all count as blank, so nothing is posted and
        // the form is not left submitting.
        type(QStringLiteral("  \n　\n "));
        QTest::mouseClick(find<QPushButton>("feedbackSend"), Qt::LeftButton);
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("メッセージを入力してください。"));
        QVERIFY(hub().requestsTo("POST", feedbackPath).isEmpty());
        QVERIFY(!_screen->isSubmitting());
    }

    // Both switches off: no device info, and the debug log is the registration summary alone.
    void bothSwitchesOffSendTheSummaryAlone()
    {
        show();
        // The debug-log switch starts on, so a single click turns it off; the newest-call switch
        // starts off and stays so here.
        toggle("attachDebugLogSwitch");
        QVERIFY(!find<QCheckBox>("attachDebugLogSwitch")->isChecked());
        chooseCategory(QStringLiteral("不具合報告"));
        type(QStringLiteral("  発信ボタンを押しても反応しません  "));
        const std::optional<FakeHub::Request> request = send();
        QVERIFY(request);
        // The exact part list: with the debug log off there is no device_info, and with no
        // pictures there are no screenshots.
        QCOMPARE(request->partNames(),
                 QStringList({"message", "category", "debug_log", "app_version", "platform",
                              "flavor"}));
        // The spaces typed around the text are trimmed before sending.
        QCOMPARE(fieldText(*request, "message"),
                 QStringLiteral("発信ボタンを押しても反応しません"));
        QCOMPARE(fieldText(*request, "category"), QStringLiteral("bug"));
        QCOMPARE(fieldText(*request, "debug_log"), SipRegistrationStatus::summary());
        QCOMPARE(fieldText(*request, "platform"), QStringLiteral("macos"));
        QCOMPARE(fieldText(*request, "flavor"), QStringLiteral("sip"));
        QCOMPARE(request->header("Authorization"), QByteArray("Bearer tok-5"));
        // A successful send deletes the form; only then is the thanks message checked.
        QVERIFY(Settle::untilDeleted(_screen));
        QCOMPARE(shownAppMessage(),
                 QStringLiteral("お問い合わせを送信しました。ありがとうございます。"));
        QVERIFY(_fixture->log.contains("presence refresh (not yet real-evaluated): org=none"));
    }

    // The phone screen started without an active account; one chosen since is registered: the
    // report names it, and names none again once none is chosen.
    void theSummaryNamesTheAccountActiveAtTheUpload()
    {
        SipRegistrationStatus::setActive(std::nullopt);
        const SipAccount chosen = SipAccount::create({.label = "受付",
                                                      .server = "pbx.example.jp:5070",
                                                      .sipUri = "sip:201@example.jp",
                                                      .password = "pw-201",
                                                      .transport = "UDP"});
        runTask(AccountRepository::saveAll({chosen}));
        runTask(AccountRepository::saveActiveId(chosen.id()));
        SipRegistrationStatus::setState(RegistrationState::registered);
        // First with the account still active, then with no active account; each pass shows a new
        // form, since the previous one deleted itself after sending.
        for (const bool stillActive : {true, false}) {
            if (!stillActive)
                runTask(AccountRepository::saveActiveId(std::nullopt));
            show();
            toggle("attachDebugLogSwitch");
            type(QStringLiteral("テスト"));
            const std::optional<FakeHub::Request> request = send();
            QVERIFY(request);
            const QString sent = fieldText(*request, "debug_log");
            QCOMPARE(sent.contains(QStringLiteral("  ラベル: 受付\n  SIP Username: 201\n")),
                     stillActive);
            QCOMPARE(sent.contains(QStringLiteral("(未選択")), !stillActive);
            QVERIFY(Settle::untilDeleted(_screen));
        }
    }

    // A log of 200,000 characters sends the summary, an empty line and exactly the last 90,000
    // characters of the masked log.
    void sendsTheMaskedTailOfALongLog()
    {
        QString previous;
        // Each line carries a password and a phone number for masking to remove; i = 7 writes
        // "password=hunter7 tel 090-1234-0007", the number's last part padded to four digits from
        // i % 10000.
        for (int i = 0; previous.size() < 200'000; ++i)
            previous += QStringLiteral("line %1 password=hunter%1 tel 090-1234-%2\n")
                                .arg(i)
                                .arg(i % 10000, 4, 10, QLatin1Char('0'));
        // Lines are added until the text reaches 200,000 characters, then it is cut to exactly
        // that length.
        previous.truncate(200'000);
        QFile file(DebugLogger::instance().previousFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(previous.toUtf8());
        file.close();
        show();
        type(QStringLiteral("ログを送ります"));
        // The expected log is the previous run's file followed by this run's log so far, taken
        // before send adds more lines.
        const QString logAtSend = previous + _fixture->log.text();
        const std::optional<FakeHub::Request> request = send();
        QVERIFY(request);
        const QString sent = fieldText(*request, "debug_log");
        const QString summary = SipRegistrationStatus::summary();
        QVERIFY(sent.startsWith(summary + QStringLiteral("\n\n")));
        // The 2 skips the two newlines after the summary; what remains must be exactly the masked
        // tail.
        const QString tail = sent.mid(summary.size() + 2);
        QCOMPARE(tail.size(), maxAttachedLogLength);
        QCOMPARE(tail, maskSecrets(logAtSend).right(maxAttachedLogLength));
        QVERIFY(!tail.contains(QStringLiteral("hunter")));
        QVERIFY(!tail.contains(QStringLiteral("090-1234")));
        QVERIFY(fieldText(*request, "device_info").startsWith(QStringLiteral("macos ")));
    }

    void attachesTheNewestCall()
    {
        // Two stored calls; the first has the later timestamp and is the one attached. Its 187
        // seconds show as 3:07 (3 × 60 + 7).
        PreferencesStore::setString(
                "call_history_v2",
                QStringLiteral(R"([{"number":"0312345678","timestamp":"2026-12-15T01:02:03.456Z",)"
                               R"("direction":"incoming","durationSec":187},)"
                               R"({"number":"201","timestamp":"2026-12-14T01:00:00.000Z",)"
                               R"("direction":"outgoing"}])"));
        show();
        // The debug log is switched off and the call switch on, yet debug_log still carries the
        // summary followed by the call block.
        toggle("attachDebugLogSwitch");
        toggle("attachNewestCallSwitch");
        type(QStringLiteral("着信が途中で切れます"));
        const std::optional<FakeHub::Request> request = send();
        QVERIFY(request);
        QCOMPARE(fieldText(*request, "debug_log"),
                 SipRegistrationStatus::summary()
                         + QStringLiteral("\n\n=== 通話履歴（最新1件・ユーザー同意のうえ添付 #962）"
                                          "===\n方向: 着信\n番号: 0312345678\n日時(UTC): "
                                          "2026-12-15T01:02:03.456Z\n通話時間: 3:07"));
        QVERIFY(fieldText(*request, "device_info").startsWith(QStringLiteral("macos ")));
    }

    void newestCallBlock_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("lines");
        // -1 stands for no duration (nullopt); zero seconds is shown the same way, as unanswered
        // or unknown.
        QTest::newRow("outgoing, unanswered")
                << int(CallDirection::outgoing) << -1 << "方向: 発信|通話時間: 未応答/不明";
        QTest::newRow("incoming, zero seconds")
                << int(CallDirection::incoming) << 0 << "方向: 着信|通話時間: 未応答/不明";
        // 3723 seconds = 1 h 2 min 3 s, shown as 1:02:03.
        QTest::newRow("over an hour")
                << int(CallDirection::outgoing) << 3723 << "方向: 発信|通話時間: 1:02:03";
    }

    void newestCallBlock()
    {
        QFETCH(int, direction);
        QFETCH(int, duration);
        QFETCH(QString, lines);
        // 03:04:05 on 2 January at +09:00 is 18:04:05 UTC on 1 January, the time the block must
        // show.
        const QDateTime time(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone(9 * 3600));
        const CallHistoryEntry entry("09012345678", time, CallDirection(direction),
                                     duration < 0 ? std::nullopt : std::optional<int>(duration));
        const std::optional<QString> block = formatLatestCallHistoryForFeedback({entry});
        QVERIFY(block);
        for (const QString &line : lines.split('|'))
            QVERIFY2(block->contains(line), qPrintable(*block));
        QVERIFY(block->contains(QStringLiteral("日時(UTC): 2026-01-01T18:04:05.000Z")));
        // An empty history gives no block at all.
        QVERIFY(!formatLatestCallHistoryForFeedback({}));
    }

    // Four files picked at once keep three; removing one keeps the others' order; the hub gets
    // the held screenshots.
    void holdsAtMostThreeScreenshots()
    {
        // Four files are offered but only three fit. Removing the second leaves 1 and 3, and
        // picking again offers the same four, of which only 1.png fits the free slot: 1, 3, 1.
        setScreenshotPicker([] {
            return QList<PickedFile>{picture("1.png", Qt::red), picture("2.png", Qt::green),
                                     picture("3.png", Qt::blue), picture("4.png", Qt::black)};
        });
        show();
        QTest::mouseClick(find<QToolButton>("addScreenshotTile"), Qt::LeftButton);
        QTRY_COMPARE(_screen->screenshotCount(), 3);
        QVERIFY(_fixture->log.contains(
                "screenshot-picker: QFileDialog で 3 枚選択（デスクトップ）"));
        QVERIFY(_fixture->log.contains("feedback: スクリーンショット 3 枚を添付"));
        // The add tile hides once three are held and returns when one is removed.
        QTRY_VERIFY(!find<QToolButton>("addScreenshotTile")->isVisible());
        QCOMPARE(find<QLabel>("attachmentsCount")->text(), QStringLiteral("3 / 3"));

        QTest::mouseClick(thumbs().at(1)->findChild<QToolButton *>("screenshotRemove"),
                          Qt::LeftButton);
        QTRY_COMPARE(_screen->screenshotCount(), 2);
        QTRY_VERIFY(find<QToolButton>("addScreenshotTile")->isVisible());
        QTest::mouseClick(find<QToolButton>("addScreenshotTile"), Qt::LeftButton);
        QTRY_COMPARE(_screen->screenshotCount(), 3);

        type(QStringLiteral("画面のスクリーンショットです"));
        const std::optional<FakeHub::Request> request = send();
        QVERIFY(request);
        QStringList names;
        for (const FakeHub::Part &part : request->parts("screenshots[]"))
            names.append(part.fileName);
        QCOMPARE(names, QStringList({"1.png", "3.png", "1.png"}));
        QCOMPARE(request->parts("screenshots[]").first().contentType, QByteArray("image/png"));
    }

    void unusableAndFailingPicks()
    {
        // A pick of zero bytes with neither path nor bytes is refused with a message, and nothing
        // is added.
        setScreenshotPicker([] { return QList<PickedFile>{PickedFile{"x.png", 0, {}, {}}}; });
        show();
        QTest::mouseClick(find<QToolButton>("addScreenshotTile"), Qt::LeftButton);
        QTRY_COMPARE(shownAppMessage(),
                     QStringLiteral("画像を読み込めませんでした。別の画像でお試しください。"));
        QVERIFY(_fixture->log.contains(
                "feedback: 画像を選択したが bytes/path が無く添付できない count=1"));
        QCOMPARE(_screen->screenshotCount(), 0);

        // A picker that throws also shows a message, and the add tile stays usable for another
        // try.
        setScreenshotPicker([]() -> QList<PickedFile> {
            throw std::runtime_error("PlatformException(read_external_storage_denied)");
        });
        QTest::mouseClick(find<QToolButton>("addScreenshotTile"), Qt::LeftButton);
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("画像を読み込めませんでした。"));
        QVERIFY(find<QToolButton>("addScreenshotTile")->isEnabled());
    }

    void aRefusalKeepsTheForm()
    {
        // The hub's 422 carries its reason under errors.message; that first text is what the form
        // shows, and the typed text stays.
        hub().enqueue(
                "POST", feedbackPath,
                FakeHub::Response::json(
                        422,
                        QJsonObject{{"errors",
                                     QJsonObject{{"message", QJsonArray{"本文が長すぎます"}}}}}));
        show();
        type(QStringLiteral("長い本文"));
        QVERIFY(send());
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("本文が長すぎます"));
        QTRY_VERIFY(!_screen->isSubmitting());
        QCOMPARE(find<QPlainTextEdit>("feedbackMessage")->toPlainText(),
                 QStringLiteral("長い本文"));
        QVERIFY(find<QPushButton>("feedbackSend")->isEnabled());
        QCOMPARE(_host->navigator()->topPage(), _screen.data());
    }

    void controlsRestWhileSubmitting()
    {
        // The 300 ms delay keeps the submission open long enough to see every control disabled; a
        // single POST proves no second send went out.
        hub().enqueue("POST", feedbackPath,
                      FakeHub::Response::json(201, QJsonObject()).withDelay(300));
        show();
        type(QStringLiteral("送信中の表示"));
        QTest::mouseClick(find<QPushButton>("feedbackSend"), Qt::LeftButton);
        QTRY_VERIFY(_screen->isSubmitting());
        QVERIFY(!find<QPlainTextEdit>("feedbackMessage")->isEnabled());
        QVERIFY(!find<QCheckBox>("attachDebugLogSwitch")->isEnabled());
        QVERIFY(!find<QToolButton>("addScreenshotTile")->isEnabled());
        QVERIFY(!find<QPushButton>("feedbackSend")->isEnabled());
        QVERIFY(Settle::untilDeleted(_screen));
        QCOMPARE(hub().requestsTo("POST", feedbackPath).size(), 1);
    }

    // A picked file that declares far more than it holds (a 1,172-byte BMP of 11000 by 11000
    // pixels) is never decoded: its tile keeps its name, beside a picture that shows, and the
    // form goes on taking what is typed.
    void aScreenshotPastTheBoundKeepsItsName()
    {
        const QByteArray crafted = PictureFiles::bmp(11000, 11000, 8, 1, PictureFiles::rleRuns(46));
        setScreenshotPicker([crafted] {
            return QList<PickedFile>{
                    PickedFile{"巨大な画像.bmp", crafted.size(), std::nullopt, crafted},
                    picture("設定画面.png", QColor(0x21, 0x3A, 0x70))};
        });
        show();
        QTest::mouseClick(find<QToolButton>("addScreenshotTile"), Qt::LeftButton);
        QTRY_COMPARE(_screen->screenshotCount(), 2);
        auto *field = find<QPlainTextEdit>("feedbackMessage");
        field->setFocus();
        // Japanese text arrives through the input method, committed in one piece.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("画像を添付します"));
        QApplication::sendEvent(field, &commit);
        QCOMPARE(field->toPlainText(), QStringLiteral("画像を添付します"));
        QTRY_VERIFY(tile(1)->property("picture").toBool());
        QTRY_VERIFY(
                _fixture->log.contains("OutsidePicture: 画像を読み込みません: bmp 11000x11000"));
        QVERIFY(!tile(0)->property("picture").toBool());
        // Newlines are removed because the name may be wrapped across lines within the tile.
        QCOMPARE(tile(0)->text().remove('\n'), QStringLiteral("巨大な画像.bmp"));
        QVERIFY(tile(0)->pixmap().isNull());
        QVERIFY(!saveScreenshot(_host.get(), "feedback_screen_crafted_screenshot").isEmpty());
    }

    void grabsTheForm()
    {
        setScreenshotPicker([] {
            return QList<PickedFile>{
                    picture("設定画面.png", QColor(0x21, 0x3A, 0x70)),
                    PickedFile{
                            "通話中の画面_2026-12-16_とても長いファイル名.heic", 1, "/tmp/x", {}}};
        });
        show();
        chooseCategory(QStringLiteral("設定サポート依頼"));
        type(QStringLiteral("設定画面を開くと「アカウントが見つかりません」と表示されます。\n"
                            "再起動しても直りません。"));
        QTest::mouseClick(find<QToolButton>("addScreenshotTile"), Qt::LeftButton);
        QTRY_COMPARE(_screen->screenshotCount(), 2);
        // The picture decodes off the window's thread; its name shows until it has.
        QTRY_VERIFY(tile(0)->property("picture").toBool());
        QVERIFY(!saveScreenshot(_host.get(), "feedback_screen").isEmpty());

        // In the 430-point window the chips wrap and nothing reaches past the form's width.
        _host->resize(430, 900);
        QWidget *column = find<QWidget>("feedbackColumn");
        // The column stays at least 32 points narrower than the 430-point window, at most 398
        // wide.
        QTRY_VERIFY(column->width() <= 430 - 32);
        QVERIFY(!saveScreenshot(_host.get(), "feedback_screen_430").isEmpty());
        int lines = 0;
        int lastTop = -1;
        // Counts chip rows by changes in a chip's top in column coordinates; each chip must also
        // be fully visible and end within the column.
        for (QPushButton *chip : _screen->findChildren<QPushButton *>("categoryChip")) {
            const QRect shown = chip->visibleRegion().boundingRect();
            QCOMPARE(shown, chip->rect());
            const QPoint inColumn = chip->mapTo(column, QPoint(0, 0));
            QVERIFY(inColumn.x() + chip->width() <= column->width());
            if (inColumn.y() != lastTop) {
                ++lines;
                lastTop = inColumn.y();
            }
        }
        // At least two rows shows the chips wrapped.
        QVERIFY(lines >= 2);
        // Only the column's direct visible children are checked; geometry().right() is x + width −
        // 1, so right() < width means the child fits inside the column.
        for (QWidget *part : column->findChildren<QWidget *>()) {
            if (part->isVisible() && part->parentWidget() == column)
                QVERIFY2(part->geometry().right() < column->width(),
                         qPrintable(part->objectName()));
        }
    }
};

TAMSEL_TEST(FeedbackScreenTest)
#include "feedback_screen_test.moc"
