/*
 * Drives the files page of room 12 against a fake chat hub and checks what the user sees and what
 * reaches the hub. Each test builds a FilesFixture, which serves a four-file list, a thumbnail and
 * downloads, and swaps the desktop opener and save-as for recorders; open must run before any
 * helper that reads the page. Helpers find visible rows by their path property, pop up a row's
 * menu and pick an entry by its action data, answer dialogs by button text and leave the page. The
 * checks read the hub's recorded requests, the shown banner, dialogs, pages on the navigator and
 * the page's result value.
 */
#include "support/app_dialog_probe.h"
#include "support/fake_chat_hub.h"
#include "support/page_fixture.h"
#include "support/pdf_tools.h"
#include "support/test_registry.h"

#include "chat/fax/fax_send_screen.h"
#include "chat/screens/room_files_screen.h"
#include "chat/widgets/zoomable_image_page.h"
#include "utils/download_folder.h"
#include "utils/local_file_actions.h"
#include "utils/user_facing_error.h"
#include "widgets/app_dialog.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

namespace {

using Response = FakeHub::Response;

// Renders a solid-colour image to PNG bytes in memory, so the hub serves a picture that really
// decodes; the proxy uses the 120x80 default while the download uses 400x300, which lets the fax
// test tell which of the two was sent.
QByteArray pngBytes(const QColor &color, const QSize &size = QSize(120, 80))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Percent-encodes the whole path, slashes included, since every proxy and download route here is
// registered and looked up under this encoded form.
QString encoded(const QString &path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(path));
}

// The paths act both as row keys, through each row's path property, and as the JSON payload the
// hub receives on resend and delete.
const QString photoPath = QStringLiteral("chat/12/genba.png");
// The upper-case extension checks that a PDF is still treated as a PDF when faxing.
const QString quotePath = QStringLiteral("chat/12/mitsumori.PDF");
const QString minutesPath = QStringLiteral("chat/12/gijiroku.txt");
// The untitled file lives one folder deeper, so its download name must come from the path's last
// segment, memo.txt.
const QString untitledPath = QStringLiteral("chat/12/notes/memo.txt");
// The fax test cuts the sent document from %PDF- through %%EOF and appends a newline, so these
// bytes must end with %%EOF followed by exactly one newline to compare equal.
const QByteArray quotePdf("%PDF-1.4\n% 見積書\n%%EOF\n");

// The untitled entry is built by hand without name, size or uploader, so its row shows no details
// label and its download falls back to the path's last segment.
QJsonArray roomFiles()
{
    QJsonObject untitled{{"path", untitledPath}, {"type", "file"}, {"category", "ファイル"}};
    return QJsonArray{FakeChatHub::roomFileJson(photoPath, "現場写真_2024年5月.png", "image",
                                                2516582, "写真", "佐藤 花子"),
                      FakeChatHub::roomFileJson(quotePath, "見積書_第2版.PDF", "pdf", 1536, "書類",
                                                "山田 太郎"),
                      FakeChatHub::roomFileJson(minutesPath, "議事録.txt", "file", 0, "ファイル",
                                                "鈴木 一郎"),
                      untitled};
}

// The files page of room 12 with four files: a photo, a PDF, a text and one without a name
// or size. Downloads are served; opening a file is recorded instead of handed to the desktop.
struct FilesFixture : PageFixture
{
    // Every route here is a default; a test overrides one with answer or answerJson before calling
    // open.
    FilesFixture() : chat(hub)
    {
        // Emptying the download folder first keeps files written by an earlier test from
        // satisfying the checks on what was saved.
        QDir(DownloadFolder::path()).removeRecursively();
        // This token must come back as the Bearer header on the thumbnail request, as
        // listsTheFiles checks.
        AuthService::setToken(QStringLiteral("tok-1"));
        chat.serveRoom(12);
        chat.setDefault(FakeChatHub::roomFiles(12),
                        Response::json(200, QJsonObject{{"files", roomFiles()}}));
        chat.setDefault(FakeChatHub::imageProxy(encoded(photoPath)),
                        Response::raw(200, pngBytes(QColor(70, 130, 180)), "image/png"));
        // The download is a larger image than the thumbnail, so the fax PDF's picture size shows
        // which request it came from.
        chat.setDefault(
                FakeChatHub::download(encoded(photoPath)),
                Response::raw(200, pngBytes(QColor(70, 130, 180), QSize(400, 300)), "image/png"));
        chat.setDefault(FakeChatHub::download(encoded(quotePath)),
                        Response::raw(200, quotePdf, "application/pdf"));
        chat.setDefault(FakeChatHub::download(encoded(minutesPath)),
                        Response::raw(200, "議事録の本文", "text/plain"));
        chat.setDefault(FakeChatHub::download(encoded(untitledPath)),
                        Response::raw(200, "メモ", "text/plain"));
        // The opener records each path and returns opens; a test sets opens to false to make
        // opening fail and reach the save-as fallback.
        LocalFileActions::setOpenerForTest([this](const QString &path) {
            opened.append(path);
            return opens;
        });
        LocalFileActions::setSaveAsForTest([this](const QString &path) { offered.append(path); });
    }

    // Both hooks capture this, so they are cleared before the fixture dies to keep later tests
    // from calling into a destroyed object.
    ~FilesFixture()
    {
        LocalFileActions::setOpenerForTest({});
        LocalFileActions::setSaveAsForTest({});
    }

    // Waits until the first load settles into rows, a failure label or an empty label, so a test
    // starts from a finished list.
    void open()
    {
        page = new RoomFilesScreen(12);
        result = push(page);
        QTRY_VERIFY(listShown());
    }

    // Any visible row counts, so a test that reloads waits for the hub's request count before
    // trusting this.
    bool listShown() const
    {
        return page
                && (!rows().isEmpty() || page->findChild<QLabel *>("RoomFilesFailure")
                    || page->findChild<QLabel *>("RoomFilesEmpty"));
    }
    // Only visible rows are kept, so a hidden widget named RoomFileRow is never matched.
    QList<QWidget *> rows() const
    {
        QList<QWidget *> shown;
        for (QWidget *row : page->findChildren<QWidget *>("RoomFileRow"))
            if (row->isVisible())
                shown.append(row);
        return shown;
    }
    // Null when no visible row carries the path; subtitle dereferences the result, so it must be
    // called only for a shown path.
    QWidget *row(const QString &path) const
    {
        for (QWidget *row : rows())
            if (row->property("path") == path)
                return row;
        return nullptr;
    }
    QString subtitle(const QString &path) const
    {
        auto *label = row(path)->findChild<QLabel *>("RoomFileDetails");
        return label ? label->text() : QStringLiteral("<none>");
    }
    // The row's menu, popped up; null when none came.
    QMenu *openMenu(const QString &path)
    {
        // After a reload the rows come back once the list has landed.
        if (!QTest::qWaitFor([&] { return row(path) != nullptr; }))
            return nullptr;
        // Pops the menu by clicking the row's own menu button, as a user would.
        QTest::mouseClick(row(path)->findChild<QToolButton *>("RoomFileMenuButton"),
                          Qt::LeftButton);
        // If no popup appears before the wait times out, the cast below yields null and callers
        // report no menu.
        QTest::qWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); });
        return qobject_cast<QMenu *>(QApplication::activePopupWidget());
    }
    // Reads labels in menu order and closes the menu so the next helper can pop another; "<no
    // menu>" keeps a failed popup readable in the comparison.
    QStringList menuEntries(const QString &path)
    {
        QMenu *menu = openMenu(path);
        if (!menu)
            return {QStringLiteral("<no menu>")};
        QStringList entries;
        for (QAction *action : menu->actions())
            entries.append(action->text());
        menu->close();
        return entries;
    }
    // Matches on the action's data key (download, resend, fax, delete), not its label, and clicks
    // the action's centre so the menu triggers it; QVERIFY2 and QFAIL return from this helper
    // only, leaving the test marked failed.
    void choose(const QString &path, const QString &entry)
    {
        QMenu *menu = openMenu(path);
        QVERIFY2(menu, "no menu opened");
        for (QAction *action : menu->actions()) {
            if (action->data() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        QFAIL("no such entry");
    }
    // The first visible dialog under the host, or null once it has closed.
    AppDialog *openDialog() const
    {
        for (AppDialog *dialog : host->findChildren<AppDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // Waits for a dialog, then clicks each button carrying the label; an unmatched label clicks
    // nothing.
    void answerDialog(const QString &label)
    {
        QTRY_VERIFY(openDialog());
        for (QPushButton *button : openDialog()->findChildren<QPushButton *>("AppDialogButton"))
            if (button->text() == label)
                QTest::mouseClick(button, Qt::LeftButton);
    }
    // A label that matches no chip clicks nothing.
    void clickChip(const QString &label)
    {
        for (QToolButton *chip : page->findChildren<QToolButton *>("RoomFilesChip"))
            if (chip->text() == label)
                QTest::mouseClick(chip, Qt::LeftButton);
    }
    // By the title bar's back button, or by Escape as the keyboard leaves a page.
    void leave(bool byEscape = false)
    {
        // Escape goes to the back button's widget, covering the keyboard way out.
        if (byEscape)
            QTest::keyClick(page->findChild<QToolButton *>("AppBarBack"), Qt::Key_Escape);
        else
            QTest::mouseClick(page->findChild<QToolButton *>("AppBarBack"), Qt::LeftButton);
        // Waits until the navigator records the pop, so result->value can be read afterwards.
        QTRY_VERIFY(result->popped);
    }

    FakeChatHub chat;
    // Guarded pointer, so checks see null rather than a dangling page if it is deleted.
    QPointer<RoomFilesScreen> page;
    // Filled by push; holds popped and the value the page hands back when it leaves.
    std::shared_ptr<PageResult> result;
    QStringList opened;
    QStringList offered;
    // What the recording opener returns; false makes every open fail.
    bool opens = true;
};

} // namespace

// The room files page against the fake hub: the list and its categories, downloads into the
// private folder, re-sending, deleting, and faxing a picture or a PDF.
class RoomFilesScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsTheFiles()
    {
        FilesFixture f;
        f.open();

        QCOMPARE(f.rows().size(), 4);
        // 2516582 / 1048576 is about 2.40, giving 2.4MB; the uploader follows after the separator.
        QCOMPARE(f.subtitle(photoPath), QStringLiteral("2.4MB ・ 佐藤 花子"));
        QCOMPARE(f.subtitle(quotePath), QStringLiteral("1.5KB ・ 山田 太郎"));
        // A size of zero drops the size and the separator, leaving only the uploader.
        QCOMPARE(f.subtitle(minutesPath), QStringLiteral("鈴木 一郎"));
        QCOMPARE(f.subtitle(untitledPath), QStringLiteral("<none>"));
        // The thumbnail loads after the list, so this retries until the leading label reports it.
        QTRY_VERIFY(f.row(photoPath)
                            ->findChild<QLabel *>("RoomFileLeading")
                            ->property("thumbnail")
                            .toBool());
        QCOMPARE(f.chat.seen(FakeChatHub::imageProxy(encoded(photoPath)))
                         .first()
                         .header("Authorization"),
                 QByteArray("Bearer tok-1"));
        // The PDF row never gets a thumbnail, since only the picture goes through the image proxy.
        QVERIFY(!f.row(quotePath)
                         ->findChild<QLabel *>("RoomFileLeading")
                         ->property("thumbnail")
                         .toBool());
        QVERIFY(!f.screenshot("room_files_list").isEmpty());

        // The text file lacks the fax entry, so faxing is offered for the picture and the PDF
        // only.
        const QStringList everything{"ダウンロード", "ルームに送信（再送）", "FAX で送信", "削除"};
        QCOMPARE(f.menuEntries(photoPath), everything);
        QCOMPARE(f.menuEntries(quotePath), everything);
        QCOMPARE(f.menuEntries(minutesPath),
                 (QStringList{"ダウンロード", "ルームに送信（再送）", "削除"}));
        QVERIFY(!PageFixture::screenshotOf(f.openMenu(photoPath), "room_files_menu", false)
                         .isEmpty());
    }

    // Zero and negatives give an empty string; below 1024 whole bytes; above, one decimal in KB,
    // MB or GB; GB is the top unit, so 5 TiB reads 5120.0GB.
    void humanSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "";
        QTest::newRow("negative") << qint64(-5) << "";
        QTest::newRow("500") << qint64(500) << "500B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1.0KB";
        QTest::newRow("1536") << qint64(1536) << "1.5KB";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.0MB";
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1.5MB";
        QTest::newRow("5 TiB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120.0GB";
    }

    void humanSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(RoomFilesScreen::humanSize(bytes), text);
    }

    // A category goes as a query, percent-encoded; "すべて" sends none; the chosen chip again
    // reloads.
    void filtersByCategory()
    {
        FilesFixture f;
        f.open();
        // Starts at one for open's own load; each chip click, even the already chosen chip, adds
        // one request.
        int asked = 1;
        for (const QString &chip :
             {QStringLiteral("写真"), QStringLiteral("写真"), QStringLiteral("すべて")}) {
            f.clickChip(chip);
            ++asked;
            QTRY_COMPARE(f.chat.seen(FakeChatHub::roomFiles(12)).size(), asked);
            QTRY_VERIFY(f.listShown());
        }

        QStringList queries;
        for (const FakeHub::Request &request : f.chat.seen(FakeChatHub::roomFiles(12)))
            queries.append(request.rawQuery);
        // The plain load and "すべて" send no query; each click on the chip sends its label
        // percent-encoded.
        QCOMPARE(queries,
                 (QStringList{"", "category=%E5%86%99%E7%9C%9F", "category=%E5%86%99%E7%9C%9F",
                              ""}));
    }

    void showsAFailedOrEmptyList_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<QString>("failure"); // empty: the empty view
        QTest::newRow("refused") << Response::json(500,
                                                   QJsonObject{{"message", "メンテナンス中です"}})
                                 << "ファイルを取得できませんでした\nメンテナンス中です";
        // A size given as a string makes the list unreadable, so the generic error text stands
        // under the headline.
        QTest::newRow("a size as text") << Response::json(
                200, QJsonObject{{"files", QJsonArray{QJsonObject{{"path", "a"}, {"size", "12"}}}}})
                                        << QStringLiteral("ファイルを取得できませんでした\n")
                        + QString::fromUtf8(genericErrorText);
        QTest::newRow("no files") << Response::json(200, QJsonObject{{"files", QJsonArray()}})
                                  << "";
    }

    void showsAFailedOrEmptyList()
    {
        QFETCH(Response, response);
        QFETCH(QString, failure);
        FilesFixture f;
        // The override answers the first load; the refetch after the pull gets the fixture's
        // four-file default, hence four rows.
        f.chat.answer(FakeChatHub::roomFiles(12), response);
        f.open();
        if (failure.isEmpty()) {
            QCOMPARE(f.page->findChild<QLabel *>("RoomFilesEmpty")->text(),
                     QStringLiteral("ファイルはありません"));
            QVERIFY(!f.screenshot("room_files_empty").isEmpty());
        } else {
            QCOMPARE(f.page->findChild<QLabel *>("RoomFilesFailure")->text(), failure);
        }
        // Pulling down past the top asks again.
        QWheelEvent pull(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, 120),
                         Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(f.page->findChild<QScrollArea *>("RoomFilesScroll")->viewport(),
                                &pull);
        QTRY_COMPARE(f.rows().size(), 4);
    }

    // A download lands in the private folder under the file's plain name (or its path's last
    // segment) and opens; when nothing opens it, a save-as is offered instead.
    void downloadsAndOpens()
    {
        FilesFixture f;
        f.open();
        f.choose(minutesPath, "download");
        QTRY_COMPARE(f.opened.size(), 1);
        // The file is saved under its plain name, not the name on its path.
        QCOMPARE(QFileInfo(f.opened.first()).fileName(), QStringLiteral("議事録.txt"));
        QCOMPARE(QFileInfo(f.opened.first()).absolutePath(),
                 QFileInfo(DownloadFolder::path()).absoluteFilePath());
        QFile saved(f.opened.first());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("議事録の本文"));
        QVERIFY(f.offered.isEmpty());

        // From here opening fails, so the page must offer save-as.
        f.opens = false;
        // A click on a row that is not a picture downloads it, like the menu's download entry.
        QTest::mouseClick(f.row(untitledPath), Qt::LeftButton);
        QTRY_COMPARE(f.offered.size(), 1);
        QCOMPARE(QFileInfo(f.offered.first()).fileName(), QStringLiteral("memo.txt"));
        // The opener was still tried before save-as was offered, making two recorded opens.
        QCOMPARE(f.opened.size(), 2);
        QCOMPARE(shownAppMessage(), QString());
    }

    // Names that cannot be a plain file name, and a download the hub refuses, fail with the
    // banner; nothing is written or opened.
    void refusesWhatCannotBeDownloaded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        // Each name cannot stand as a plain file name, so it fails before any request.
        QTest::newRow("dot") << "." << 200;
        QTest::newRow("dot dot") << ".." << 200;
        QTest::newRow("ends in a slash") << "資料/" << 200;
        QTest::newRow("refused") << "議事録.txt" << 404;
    }

    void refusesWhatCannotBeDownloaded()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        FilesFixture f;
        f.chat.answerJson(FakeChatHub::roomFiles(12), 200,
                          QJsonObject{{"files",
                                       QJsonArray{FakeChatHub::roomFileJson(
                                               minutesPath, name, "file", 10, "ファイル", "")}}});
        f.chat.answer(FakeChatHub::download(encoded(minutesPath)),
                      Response::raw(status, "本文", "text/plain"));
        f.open();

        QTest::mouseClick(f.row(minutesPath), Qt::LeftButton);

        QTRY_COMPARE(shownAppMessage(), QStringLiteral("ダウンロードに失敗しました"));
        QVERIFY(f.opened.isEmpty() && f.offered.isEmpty());
        QVERIFY(QDir(DownloadFolder::path()).isEmpty(QDir::Files | QDir::NoDotAndDotDot));
        // Rejected names send no download request; the 404 case does send one, and fails on the
        // answer.
        QCOMPARE(f.chat.seen(FakeChatHub::download(encoded(minutesPath))).size(),
                 status == 200 ? 0 : 1);
        QTest::qWait(300); // the banner slides in over 220 ms
        QVERIFY(!f.screenshot(QStringLiteral("room_files_download_failed_")
                              + QString::number(status))
                         .isEmpty());
    }

    // The result value is whether the file may now stand in the room, so it is true for a success
    // and for an unknown outcome, false for a refusal.
    void resends_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("resent");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("posted again") << 201 << "ルームに再送しました" << true << false;
        QTest::newRow("refused") << 403 << "再送する権限がありません" << false << false;
        QTest::newRow("posted again, left by Escape")
                << 201 << "ルームに再送しました" << true << true;
        // It may stand in the room as a new message: the room reads again once it shows.
        QTest::newRow("not known")
                << 500 << "ルームへの再送がサーバーに届いたか、まだ確認できていません。" << true
                << false;
    }

    void resends()
    {
        QFETCH(int, status);
        QFETCH(QString, banner);
        QFETCH(bool, resent);
        FilesFixture f;
        // Every status gets the same body; only the refused case shows its message as the banner.
        f.chat.answerJson(FakeChatHub::resendFile(12), status,
                          QJsonObject{{"message", "再送する権限がありません"}});
        f.open();

        f.choose(quotePath, "resend");

        QTRY_COMPARE(shownAppMessage(), banner);
        QCOMPARE(f.chat.seen(FakeChatHub::resendFile(12)).first().body,
                 QByteArray(R"({"path":"chat/12/mitsumori.PDF"})"));
        // A resend does not reload the list; only open's request was made.
        QCOMPARE(f.chat.seen(FakeChatHub::roomFiles(12)).size(), 1);
        QFETCH(bool, byEscape);
        f.leave(byEscape);
        QCOMPARE(f.result->value, QVariant(resent));
    }

    // Deleting asks first; after it the list is fetched again, and a failing fetch replaces
    // the success banner with its own text.
    void deletesAfterAsking()
    {
        FilesFixture f;
        f.open();
        f.choose(minutesPath, "delete");
        QTRY_VERIFY(f.openDialog());
        QCOMPARE(f.openDialog()->findChild<QLabel *>("AppDialogText")->text(),
                 QStringLiteral("「議事録.txt」を削除します。元に戻せません。"));
        QVERIFY(!f.screenshot("room_files_delete_dialog").isEmpty());
        // Cancelling closes the dialog without sending any delete.
        f.answerDialog(QStringLiteral("キャンセル"));
        QTRY_VERIFY(!f.openDialog());
        QVERIFY(f.chat.seen(FakeChatHub::deleteFile(12)).isEmpty());

        // An explicit answer for the reload that follows a successful deletion.
        f.chat.answerJson(FakeChatHub::roomFiles(12), 200, QJsonObject{{"files", roomFiles()}});
        f.choose(minutesPath, "delete");
        f.answerDialog(QStringLiteral("削除"));
        // Two list fetches: open's and the reload after the deletion.
        QTRY_COMPARE(f.chat.seen(FakeChatHub::roomFiles(12)).size(), 2);
        QCOMPARE(f.chat.seen(FakeChatHub::deleteFile(12)).first().body,
                 QByteArray(R"({"path":"chat/12/gijiroku.txt"})"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("削除しました"));

        // The reload after the next deletion fails, so its hub message replaces the success banner
        // and the failure label shows.
        f.chat.answerJson(FakeChatHub::roomFiles(12), 503,
                          QJsonObject{{"message", "ただいま混み合っています"}});
        f.choose(minutesPath, "delete");
        f.answerDialog(QStringLiteral("削除"));
        QTRY_COMPARE(shownAppMessage(), QStringLiteral("ただいま混み合っています"));
        QTRY_VERIFY(f.page->findChild<QLabel *>("RoomFilesFailure"));
        f.leave();
        // Deleting leaves the page's result false, unlike a resend.
        QCOMPARE(f.result->value, QVariant(false));
    }

    // A deletion the hub made, its connection then cut: not known at first, then the list as
    // the hub holds it, without the file.
    void aDeletionOfUnknownOutcomeShowsTheListTheHubHolds()
    {
        FilesFixture f;
        f.open();
        QJsonArray held = roomFiles();
        held.removeAt(2); // minutesPath
        // The hub applies the deletion and then cuts the connection, so the page cannot tell
        // whether it succeeded; the next list request returns the held list.
        f.chat.storeThenEnd(FakeChatHub::deleteFile(12), FakeChatHub::roomFiles(12),
                            Response::json(200, QJsonObject{{"files", held}}),
                            Response::notProving(QStringLiteral("reset")));
        f.choose(minutesPath, "delete");
        f.answerDialog(QStringLiteral("削除"));
        QTRY_COMPARE(
                shownAppMessage(),
                QStringLiteral("ファイルの削除がサーバーに届いたか、まだ確認できていません。"));
        // The refetched list lacks the deleted file, so three rows remain.
        QTRY_COMPARE(f.rows().size(), 3);
        QVERIFY(!f.row(minutesPath));
        // The deletion is sent once and not repeated after the cut.
        QCOMPARE(f.chat.seen(FakeChatHub::deleteFile(12)).size(), 1);
    }

    // A picture becomes a one-page PDF and a PDF goes as it is; both open the fax page, which
    // sends them under the file's name.
    void sendsAsAFax_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("documentName");
        QTest::newRow("picture") << photoPath << "現場写真_2024年5月.png";
        QTest::newRow("upper-case .PDF") << quotePath << "見積書_第2版.PDF";
    }

    void sendsAsAFax()
    {
        QFETCH(QString, path);
        QFETCH(QString, documentName);
        FilesFixture f;
        // Fax routes go on the raw hub, since the fax page talks to them directly.
        f.hub.setDefault(
                "GET", "/api/fax/rooms/12/sender",
                Response::json(200,
                               QJsonObject{{"phone_number", "0312345679"}, {"can_send", true}}));
        f.hub.setDefault("POST", "/api/fax/send", Response::json(201, QJsonObject()));
        f.open();

        f.choose(path, "fax");
        FaxSendScreen *fax = nullptr;
        // The fax page is pushed only once the file has been prepared.
        QTRY_VERIFY((fax = qobject_cast<FaxSendScreen *>(f.navigator()->topPage())));
        QTRY_VERIFY(fax->findChild<QWidget *>("FaxSendForm")->isVisible());
        QCOMPARE(fax->findChild<QLabel *>("FaxDocumentName")->text(),
                 QStringLiteral("原稿: ") + documentName);
        // The preparing spinner is gone by the time the fax page shows.
        QVERIFY(!f.host->findChild<QWidget *>("RoomFilesFaxProgress")
                || !f.host->findChild<QWidget *>("RoomFilesFaxProgress")->isVisible());
        QTest::keyClicks(fax->findChild<QLineEdit *>("FaxNumberField"), "0312345678");
        QTest::mouseClick(fax->findChild<QWidget *>("FaxSendButton"), Qt::LeftButton);
        QTRY_COMPARE(f.hub.requestsTo("POST", "/api/fax/send").size(), 1);

        const QByteArray body = f.hub.requestsTo("POST", "/api/fax/send").first().body;
        // The multipart name field carries the file's display name, not its path.
        QVERIFY(body.contains("name=\"name\"\r\n\r\n" + documentName.toUtf8() + "\r\n"));
        const qsizetype start = body.indexOf("%PDF-");
        const qsizetype end = body.indexOf("%%EOF", start);
        QVERIFY(start > 0 && end > start);
        // Adding 5 covers the length of "%%EOF", and the newline restores the byte that follows it
        // in quotePdf.
        const QByteArray sent = body.mid(start, end + 5 - start) + '\n';
        if (path == quotePath) {
            QCOMPARE(sent, quotePdf);
        } else {
            const QStringList image = PdfTools(sent).firstImage();
            // 400x300 is the download's size, so the fax carries the full download rather than the
            // 120x80 thumbnail.
            QCOMPARE(image.value(3) + 'x' + image.value(4), QStringLiteral("400x300"));
            QCOMPARE(image.value(5), QStringLiteral("gray"));
        }
        // After sending, the fax page leaves and the files page is on top again.
        QTRY_VERIFY(f.navigator()->topPage() == f.page);
    }

    // A picture that cannot be read, or a download the hub refuses, says why; no fax page.
    void saysWhyAFaxCannotBePrepared_data()
    {
        QTest::addColumn<Response>("download");
        QTest::addColumn<QString>("banner");
        // HTML served for the picture cannot be decoded, giving the reading error in the banner.
        QTest::newRow("not a picture")
                << Response::raw(200, "<html>not found</html>", "text/html")
                << "ファイルを準備できませんでした: 画像を読み込めませんでした";
        QTest::newRow("refused") << Response::json(404,
                                                   QJsonObject{{"message", "ファイルがありません"}})
                                 << "ファイルを準備できませんでした: ファイルがありません";
    }

    void saysWhyAFaxCannotBePrepared()
    {
        QFETCH(Response, download);
        QFETCH(QString, banner);
        FilesFixture f;
        // The delay keeps the spinner up long enough to try dismissing it.
        f.chat.answer(FakeChatHub::download(encoded(photoPath)), download.withDelay(300));
        f.open();

        f.choose(photoPath, "fax");
        // While the file is prepared its spinner stays, whatever the user presses.
        QWidget *progress = nullptr;
        QTRY_VERIFY((progress = f.host->findChild<QWidget *>("RoomFilesFaxProgress"))
                    && progress->isVisible());
        // Attempts to dismiss the spinner's modal; it must stay, with exactly one modal open.
        tryToDismissModal(f.host.get(), progress);
        QVERIFY(progress->isVisible() && f.host->openModalCount() == 1);

        QTRY_COMPARE(shownAppMessage(), banner);
        QCOMPARE(f.navigator()->topPage(), f.page.data());
        // The modal closes once the failure is shown, and no fax page was pushed.
        QTRY_COMPARE(f.host->openModalCount(), 0);
    }

    void viewsAPicture()
    {
        FilesFixture f;
        f.open();
        // A picture row opens the in-app viewer rather than the desktop opener.
        QTest::mouseClick(f.row(photoPath), Qt::LeftButton);
        ZoomableImagePage *view = nullptr;
        QTRY_VERIFY((view = qobject_cast<ZoomableImagePage *>(f.navigator()->topPage())));
        QTRY_VERIFY(view->isLoaded());
        QVERIFY(view->zoom() > 1.0); // 120 pixels fitted into the page's width
        QVERIFY(!f.screenshot("room_files_image_view").isEmpty());
        QVERIFY(f.opened.isEmpty());

        QTest::mouseClick(view->findChild<QToolButton *>("AppBarBack"), Qt::LeftButton);
        // Set before returning, so the next open's image request gets a 404.
        f.chat.answer(FakeChatHub::imageProxy(encoded(photoPath)),
                      Response::json(404, QJsonObject()));
        QTRY_COMPARE(f.navigator()->topPage(), f.page.data());
        QTest::mouseClick(f.row(photoPath), Qt::LeftButton);
        QTRY_VERIFY((view = qobject_cast<ZoomableImagePage *>(f.navigator()->topPage())));
        // The second viewer shows its failure label instead of a picture.
        QLabel *failed = view->findChild<QLabel *>("ZoomableImageFailed");
        QTRY_VERIFY(failed->isVisible());
        QCOMPARE(failed->text(), QStringLiteral("画像を表示できません"));
    }
};

TAMSEL_TEST(RoomFilesScreenTest)
#include "room_files_screen_test.moc"
