/*
 * Drives openExternalUrl with a table of link strings and checks that only http and https links
 * with a host reach the browser, while every other row is refused and logged. The BrowserStub is
 * registered for every scheme in the table and records each URL it would have opened; init empties
 * that record before each row. Each refused row must log a line carrying the function's prefix and
 * the scheme it saw, written as "-" when the text has none.
 */
#include "support/browser_stub.h"
#include "support/log_capture.h"
#include "support/test_registry.h"

#include "utils/open_external_url.h"

#include <QTest>
#include <QUrl>

class OpenExternalUrlTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Clearing before each data row keeps one row's opened URL from counting in the next row's
    // size check.
    void init() { _catcher.opened.clear(); }

    void opensOnlyWebUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("logged");
        QTest::newRow("https") << "https://hub.tamsel.app/guide/usage" << true << "";
        QTest::newRow("upper-case http") << "HTTP://Example.com/a?b=1" << true << "";
        // Blanks around the link are trimmed before parsing, so the stub receives the QUrl of the
        // trimmed text.
        QTest::newRow("surrounding blanks") << "  https://example.com/x " << true << "";
        // The web scheme alone is not enough: a URL with an empty host is refused.
        QTest::newRow("http without host") << "http:///path" << false << "scheme=http";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "scheme=javascript";
        QTest::newRow("file") << "file:///etc/passwd" << false << "scheme=file";
        QTest::newRow("mailto") << "mailto:a@example.com" << false << "scheme=mailto";
        QTest::newRow("tel") << "tel:0312345678" << false << "scheme=tel";
        QTest::newRow("ftp") << "ftp://example.com/f" << false << "scheme=ftp";
        QTest::newRow("no scheme") << "example.com" << false << "scheme=-";
        QTest::newRow("empty") << "" << false << "scheme=-";
    }

    void opensOnlyWebUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, opens);
        QFETCH(QString, logged);
        LogCapture log;
        QCOMPARE(openExternalUrl(url), opens);
        // A refused link never reaches the stub, though the stub accepts its scheme; an accepted
        // one reaches it exactly once.
        QCOMPARE(_catcher.opened.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(_catcher.opened.first(), QUrl(url.trimmed()));
        } else {
            QVERIFY2(log.contains(QStringLiteral("openExternalUrl: ")), qPrintable(log.text()));
            QVERIFY2(log.contains(logged), qPrintable(log.text()));
        }
    }

private:
    // Every scheme a link could carry lands here instead of the desktop.
    BrowserStub _catcher{{QStringLiteral("http"), QStringLiteral("https"),
                          QStringLiteral("javascript"), QStringLiteral("file"),
                          QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("ftp")}};
};

TAMSEL_TEST(OpenExternalUrlTest)
#include "open_external_url_test.moc"
