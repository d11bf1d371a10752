/*
 * Tests DownloadFolder. safeBaseName reduces any received name to its last path component or
 * refuses it. save writes bytes under that name into a folder that only its owner may use. Saving
 * the same bytes again returns the existing path; a different file of that name gets a numbered
 * suffix instead. save never writes through a link inside the folder or into a folder that is
 * itself a link, and throws DownloadError when it cannot store anything. init empties the folder
 * before each test so the numbering starts fresh.
 */
#include "support/test_registry.h"

#include "utils/download_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns a marker instead of failing when the file cannot be opened, so a comparison shows a
// readable difference.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// The private download folder: where a download lands, under which name, and what it never
// touches.
class DownloadFolderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function; without it, files left by earlier tests would shift the
    // (2), (3) numbering.
    void init() { QDir(DownloadFolder::path()).removeRecursively(); }

    void reducesANameToAPlainFileName_data()
    {
        QTest::addColumn<QString>("name");
        // The word none marks rows where safeBaseName returns no value.
        QTest::addColumn<QString>("expected"); // "none": refused
        QTest::newRow("plain") << "見積書 2024.pdf"
                               << "見積書 2024.pdf";
        QTest::newRow("directories dropped") << "chat/12/議事録.docx"
                                             << "議事録.docx";
        // Only the final component survives, so the leading dot stays but every climb is lost.
        QTest::newRow("climbing out") << "../../.bashrc"
                                      << ".bashrc";
        // Backslashes count as separators as well, so climbing written with them is cut the same
        // way.
        QTest::newRow("backslashes") << "..\\..\\報告.txt"
                                     << "報告.txt";
        QTest::newRow("absolute") << "/etc/passwd"
                                  << "passwd";
        // Each control character, here U+0001 and a newline, becomes an underscore.
        QTest::newRow("control characters") << QString("a\u0001b\nc.txt") << "a_b_c.txt";
        QTest::newRow("dot") << "."
                             << "none";
        // The last component is .., which would climb out, so the whole name is refused.
        QTest::newRow("dot dot") << "chat/.."
                                 << "none";
        // A trailing slash leaves an empty last component, refused just like the empty name below.
        QTest::newRow("ends in a slash") << "chat/12/"
                                         << "none";
        QTest::newRow("empty") << ""
                               << "none";
    }

    void reducesANameToAPlainFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(DownloadFolder::safeBaseName(name).value_or(QStringLiteral("none")), expected);
    }

    void storesInAPrivateFolder()
    {
        // The leading ../chat must be dropped, so the file lands directly in the folder.
        const QString saved =
                DownloadFolder::save(QStringLiteral("../chat/見積書.pdf"), "%PDF-1.4");

        QCOMPARE(QFileInfo(saved).absolutePath(),
                 QFileInfo(DownloadFolder::path()).absoluteFilePath());
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("見積書.pdf"));
        QCOMPARE(contentOf(saved), QByteArray("%PDF-1.4"));
        // Masking every group and other permission bit must leave nothing, meaning only the owner
        // can reach the folder.
        QCOMPARE(QFile::permissions(DownloadFolder::path())
                         & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::WriteOther
                            | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
    }

    // The same download again is the same file; another file of that name is kept and the new
    // one goes beside it.
    void neverReplacesAnotherFile()
    {
        const QString first = DownloadFolder::save(QStringLiteral("報告.txt"), "first");
        // Identical bytes under the same name return the existing path rather than making a copy.
        QCOMPARE(DownloadFolder::save(QStringLiteral("報告.txt"), "first"), first);

        const QString second = DownloadFolder::save(QStringLiteral("報告.txt"), "second");
        const QString third = DownloadFolder::save(QStringLiteral("報告.txt"), "third");
        const QString hidden = DownloadFolder::save(QStringLiteral(".env"), "a");
        const QString hiddenAgain = DownloadFolder::save(QStringLiteral(".env"), "b");

        // The counter goes before the extension and climbs past existing copies: (2), then (3).
        QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("報告 (2).txt"));
        QCOMPARE(QFileInfo(third).fileName(), QStringLiteral("報告 (3).txt"));
        // A name made of a leading dot and a word has no extension here, so the counter goes at
        // the end.
        QCOMPARE(QFileInfo(hiddenAgain).fileName(), QStringLiteral(".env (2)"));
        QCOMPARE(contentOf(first), QByteArray("first"));
        QCOMPARE(contentOf(second), QByteArray("second"));
        QCOMPARE(contentOf(hidden), QByteArray("a"));
    }

    // A link placed in the folder under the download's name is never written through.
    void neverWritesThroughALink()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious");
        file.close();
        const QString link = QDir(DownloadFolder::path()).filePath(QStringLiteral("a.pdf"));
        // a.pdf links to a real file outside the folder; b.pdf dangles, so writing through it
        // would create the missing target.
        QVERIFY(QFile::link(target, link));
        const QString dangling = QDir(DownloadFolder::path()).filePath(QStringLiteral("b.pdf"));
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("missing")), dangling));

        const QString saved = DownloadFolder::save(QStringLiteral("a.pdf"), "download");
        const QString savedBeside = DownloadFolder::save(QStringLiteral("b.pdf"), "download");

        QCOMPARE(contentOf(target), QByteArray("precious"));
        // The dangling link's target must still be absent, showing save did not open through the
        // link.
        QVERIFY(!QFileInfo::exists(elsewhere.filePath(QStringLiteral("missing"))));
        // Both links count as taken names, so each download goes beside them with (2).
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("a (2).pdf"));
        QCOMPARE(QFileInfo(savedBeside).fileName(), QStringLiteral("b (2).pdf"));
    }

    void refusesWhatCannotBeStoredSafely()
    {
        // Names that safeBaseName refuses make save throw, and nothing is left behind in the
        // folder.
        QVERIFY_THROWS_EXCEPTION(DownloadError, DownloadFolder::save(QStringLiteral(".."), "x"));
        QVERIFY_THROWS_EXCEPTION(DownloadError, DownloadFolder::save(QStringLiteral("a/"), "x"));
        QVERIFY(QDir(DownloadFolder::path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

        // A folder that is a link to somewhere else is not used.
        QTemporaryDir elsewhere;
        const QString folder = DownloadFolder::path();
        // The folder is replaced by a link to another directory; save must throw rather than write
        // there.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), folder));
        QVERIFY_THROWS_EXCEPTION(DownloadError, DownloadFolder::save(QStringLiteral("a.pdf"), "x"));
        QVERIFY(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
        // Removes only the link, leaving the linked directory to QTemporaryDir.
        QFile::remove(folder);
    }
};

TAMSEL_TEST(DownloadFolderTest)
#include "download_folder_test.moc"
