/*
 * Checks the strip shown above a conversation during a call: how many participant faces it draws
 * and the "+N" count for the rest, how it follows changes to the participant list, the initial
 * drawn for a nameless participant, and that a tap anywhere or Space calls its join callback once.
 * The helpers in the anonymous namespace build participant lists from a fixed list of names. They
 * read back what the banner shows through its children's object names and accessible names. The
 * last case serves a picture from the fake hub and saves a screenshot once that picture is drawn.
 */
#include "support/hub_account_fixture.h"
#include "support/screenshot.h"
#include "support/test_images.h"
#include "support/test_registry.h"

#include "chat/widgets/avatar_image_cache.h"
#include "chat/widgets/calling_banner.h"
#include "chat/widgets/user_avatar.h"
#include "theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Eight names, so participants() takes a count of at most eight; a larger count indexes past this
// list.
const QStringList names = {"山田 太郎", "佐藤 花子", "鈴木 一郎", "高橋 美咲",
                           "田中 健",   "伊藤 由美", "渡辺 翔",   "小林 愛"};

// The first `count` people, the one at `nameless` without a name and the one at `pictured`
// with the picture at `pictureUrl`.
QList<ConferenceParticipant> participants(int count, int nameless = -1, int pictured = -1,
                                          const QString &pictureUrl = QString())
{
    QList<ConferenceParticipant> list;
    for (int i = 0; i < count; ++i) {
        // Left empty for everyone but the pictured participant, so only that one carries a picture
        // URL; the default -1 for nameless and pictured matches no index.
        std::optional<QString> url;
        if (i == pictured)
            url = pictureUrl;
        list.append(ConferenceParticipant(i == nameless ? QString() : names.at(i), url));
    }
    return list;
}

QStringList avatarNames(const CallingBanner &banner)
{
    QStringList shown;
    // Reads each face's accessible name in findChildren order, so comparing with names.mid(0, n)
    // also checks the order of the faces.
    for (UserAvatar *avatar : banner.findChildren<UserAvatar *>())
        shown.append(avatar->accessibleName());
    return shown;
}

QString moreText(const CallingBanner &banner)
{
    auto *label = banner.findChild<QLabel *>(QStringLiteral("CallingBannerMore"));
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// The strip over a conversation while its room has a call running.
class CallingBannerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { applyAppTheme(*qApp); }

    void showsFiveFacesAndCountsTheRest_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("faces");
        QTest::addColumn<QString>("more");

        // At most five faces are drawn and the rest are counted: eight participants give 8 - 5 =
        // 3, so "+3"; up to five there is no count label, and with nobody the banner is not
        // visible.
        QTest::newRow("nobody") << 0 << false << 0 << "<none>";
        QTest::newRow("one") << 1 << true << 1 << "<none>";
        QTest::newRow("five") << 5 << true << 5 << "<none>";
        QTest::newRow("six") << 6 << true << 5 << "+1";
        QTest::newRow("eight") << 8 << true << 5 << "+3";
    }

    void showsFiveFacesAndCountsTheRest()
    {
        QFETCH(int, count);
        QFETCH(bool, shown);
        QFETCH(int, faces);
        QFETCH(QString, more);
        QWidget page;
        auto *layout = new QVBoxLayout(&page);
        auto *banner = new CallingBanner(
                participants(count), [] {}, &page);
        layout->addWidget(banner);
        layout->addStretch(1);
        page.resize(420, 200);
        page.show();
        QCOMPARE(banner->isVisible(), shown);
        QCOMPARE(avatarNames(*banner), names.mid(0, faces));
        QCOMPARE(moreText(*banner), more);
        // An empty banner passes either by being hidden or by taking no height in the layout.
        if (!shown)
            QCOMPARE(banner->height() == 0 || banner->isHidden(), true);
    }

    void followsTheParticipantsAsTheyChange()
    {
        // One banner is fed three lists in turn: it shows itself for eight, drops the count label
        // when two remain, and hides again at zero.
        CallingBanner banner(participants(0), [] {});
        QVERIFY(banner.isHidden());
        banner.setParticipants(participants(8));
        QVERIFY(!banner.isHidden());
        QCOMPARE(moreText(banner), QStringLiteral("+3"));
        banner.setParticipants(participants(2));
        QCOMPARE(avatarNames(banner), names.mid(0, 2));
        QCOMPARE(moreText(banner), QStringLiteral("<none>"));
        banner.setParticipants(participants(0));
        QVERIFY(banner.isHidden());
    }

    void drawsANamelessParticipantWithTheCallInitial()
    {
        // participants(2, 0) leaves the first participant without a name; that face falls back to
        // "通", while the second face takes the first character of its name.
        CallingBanner banner(participants(2, 0), [] {});
        const QList<UserAvatar *> avatars = banner.findChildren<UserAvatar *>();
        QCOMPARE(avatars.size(), 2);
        QCOMPARE(avatars.at(0)->initial(), QStringLiteral("通"));
        QCOMPARE(avatars.at(1)->initial(), QStringLiteral("佐"));
        QCOMPARE(avatars.at(0)->size(), QSize(28, 28));
    }

    void isOneJoinButtonWhereverItIsTapped()
    {
        int joins = 0;
        CallingBanner banner(participants(3), [&joins] { ++joins; });
        // Sized to its hint height so that the point at half width plus 20, 20 down, lies inside
        // the strip.
        banner.resize(420, banner.sizeHint().height());
        banner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
        // On a face, on the pill, on the empty middle: the strip takes the tap.
        UserAvatar *face = banner.findChildren<UserAvatar *>().first();
        QWidget *pill = banner.findChild<QWidget *>(QStringLiteral("_joinCta"));
        QVERIFY(pill);
        // The three points are given in the banner's coordinates, and each of them must count as
        // one join.
        QTest::mouseClick(&banner, Qt::LeftButton, {}, face->geometry().center());
        QTest::mouseClick(&banner, Qt::LeftButton, {}, pill->geometry().center());
        QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(banner.width() / 2 + 20, 20));
        QCOMPARE(joins, 3);
        banner.setFocus();
        // With focus, Space reaches the same callback, bringing the count to four; the
        // accessibility interface must then report the whole strip as a single button.
        QTest::keyClick(&banner, Qt::Key_Space);
        QCOMPARE(joins, 4);

        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&banner);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("通話に参加"));
    }

    void looksRightWithJapaneseNamesAndAPicture()
    {
        HubAccountFixture fixture;
        // Cleared so that the picture is fetched from the fake hub in this run rather than taken
        // from an earlier test.
        AvatarImageCache::instance().clear();
        const QString path = QStringLiteral("/api/profile/avatar/5");
        fixture.hub.setDefault(
                "GET", path, FakeHub::Response::raw(200, solidPng(QColor("#6D8BC9")), "image/png"));
        // Eight participants: the fourth has no name and the second has the picture URL served
        // above.
        const QList<ConferenceParticipant> people =
                participants(8, 3, 1, fixture.hub.baseUrl() + path);
        QWidget page;
        page.setAutoFillBackground(true);
        page.setPalette(QPalette(Qt::white));
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *banner = new CallingBanner(
                people, [] {}, &page);
        layout->addWidget(banner);
        layout->addStretch(1);
        page.resize(420, 80);
        page.show();
        auto *face = banner->findChildren<UserAvatar *>().at(1);
        // Waits until the second face has loaded the picture; a screenshot taken earlier would
        // show its initial instead.
        QTRY_COMPARE(face->shows(), UserAvatar::Shows::image);
        QVERIFY(!saveScreenshot(&page, QStringLiteral("calling_banner")).isEmpty());
    }
};

TAMSEL_TEST(CallingBannerTest)
#include "calling_banner_test.moc"
