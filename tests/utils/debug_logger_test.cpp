/*
 * Tests DebugLogger's entry format, its timestamp shape, and the ordered writing of many entries.
 * It also covers rotation of the current file into a .1 file once the file reaches sizeLimit, and
 * readAll joining the previous and current files. The last tests cover recreation of a deleted
 * file and console-only logging when the log folder cannot be made. Most tests hold a LogCapture
 * and call waitForPendingWrites or runTask(readAll()) before inspecting files, so that queued
 * entries have landed.
 */
#include "support/log_capture.h"
#include "support/task_runner.h"
#include "support/test_registry.h"

#include "utils/debug_logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class DebugLoggerTest : public QObject
{
    Q_OBJECT

private:
    // Overwrites path with exactly size copies of byte; a failing QVERIFY here returns only from
    // this helper, not from the calling test.
    static void fillFile(const QString &path, qint64 size, char byte = 'x')
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QByteArray(size, byte)) == size);
    }

private Q_SLOTS:
    void entryFormat_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("expected");
        // formatEntry puts its first argument at the start, then the bracketed tag and the
        // message; a null error and stack add nothing.
        QTest::newRow("message only") << QString() << QString() << "T [TamselSIP] hello\n";
        QTest::newRow("with error") << "boom" << QString() << "T [TamselSIP] hello  ERROR: boom\n";
        QTest::newRow("error and stack") << "boom"
                                         << "#1 a\n#2 b"
                                         << "T [TamselSIP] hello  ERROR: boom\n#1 a\n#2 b\n";
        // A non-null but empty error still appends the ERROR marker, unlike a null QString.
        QTest::newRow("empty error still marked")
                << "" << QString() << "T [TamselSIP] hello  ERROR: \n";
    }

    void entryFormat()
    {
        QFETCH(QString, error);
        QFETCH(QString, stack);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromUtf8(DebugLogger::formatEntry("T", "hello", error, stack)), expected);
    }

    void timestampIsLocalIsoWithMillisOrMicros()
    {
        // Accepts three or six fractional digits after the seconds; 50 samples give both forms a
        // chance to appear.
        static const QRegularExpression pattern(
                QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})?$"));
        for (int i = 0; i < 50; ++i)
            QVERIFY2(pattern.match(DebugLogger::timestampNow()).hasMatch(),
                     qPrintable(DebugLogger::timestampNow()));
    }

    void entriesReachTheFileInOrder()
    {
        LogCapture capture;
        // Two thousand back-to-back entries check that none is lost or reordered on the way to the
        // file.
        for (int i = 0; i < 2000; ++i)
            DebugLogger::instance().log(QStringLiteral("line %1").arg(i));
        const QString text = runTask(DebugLogger::instance().readAll());
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2000);
        for (int i = 0; i < 2000; ++i)
            QVERIFY(lines[i].endsWith(QStringLiteral("] line %1").arg(i)));
        // Each line is a timestamp without spaces, one space, the bracketed tag, then the message.
        static const QRegularExpression entry(QStringLiteral("^\\S+ \\[TamselSIP\\] line \\d+$"));
        QVERIFY(entry.match(lines.first()).hasMatch());
    }

    void rotatesAtTheLimitOnly()
    {
        LogCapture capture;
        const QString current = DebugLogger::instance().currentFilePath();
        const QString previous = DebugLogger::instance().previousFilePath();
        // The previous file lives beside the current one, with .1 appended to the current file's
        // name.
        QCOMPARE(previous, current + ".1");

        // One byte under the limit, an appended entry must not rotate, so no .1 file appears.
        fillFile(current, DebugLogger::sizeLimit - 1);
        DebugLogger::instance().log("below the limit");
        DebugLogger::instance().waitForPendingWrites();
        QVERIFY(!QFile::exists(previous));

        fillFile(previous, 10, 'o'); // an older generation that rotation replaces
        // Exactly at the limit the next entry rotates: the full file replaces the old .1, so its
        // size equals sizeLimit, and the new entry starts a fresh file holding one line.
        fillFile(current, DebugLogger::sizeLimit);
        DebugLogger::instance().log("after rotation");
        DebugLogger::instance().waitForPendingWrites();
        QCOMPARE(QFileInfo(previous).size(), DebugLogger::sizeLimit);
        QFile file(current);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString fresh = QString::fromUtf8(file.readAll());
        QVERIFY(fresh.endsWith("] after rotation\n"));
        QCOMPARE(fresh.count('\n'), 1);
    }

    void readAllGivesPreviousThenCurrent()
    {
        LogCapture capture;
        const QString current = DebugLogger::instance().currentFilePath();
        // readAll must place this .1 content before the entries of the current file.
        QFile old(DebugLogger::instance().previousFilePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old generation\n");
        old.close();
        DebugLogger::instance().log("new entry");
        const QString text = runTask(DebugLogger::instance().readAll());
        QVERIFY(text.startsWith("old generation\n"));
        QVERIFY(text.endsWith("] new entry\n"));
        QVERIFY(!current.isEmpty());
    }

    void deletedFileIsRecreated()
    {
        LogCapture capture;
        DebugLogger::instance().log("first");
        DebugLogger::instance().waitForPendingWrites();
        // The file is deleted under the logger; the capture must then lack the earlier entry yet
        // hold the later ones.
        QVERIFY(QFile::remove(DebugLogger::instance().currentFilePath()));
        DebugLogger::instance().log("second");
        DebugLogger::instance().log("third");
        QVERIFY(!capture.contains("first"));
        QVERIFY(capture.contains("] third\n"));
    }

    void unusableFolderLeavesConsoleOnly()
    {
        QTemporaryDir dir;
        const QString blocker = dir.path() + "/blocked";
        // A plain file at blocked makes blocked/logs impossible to create, so initAt must turn
        // file logging off and readAll must return an empty string.
        fillFile(blocker, 1); // a file where the log folder should be
        DebugLogger::instance().initAt(blocker + "/logs");
        QVERIFY(!DebugLogger::instance().isFileLoggingEnabled());
        DebugLogger::instance().log("console only");
        QCOMPARE(runTask(DebugLogger::instance().readAll()), QString());
    }
};

TAMSEL_TEST(DebugLoggerTest)
#include "debug_logger_test.moc"
