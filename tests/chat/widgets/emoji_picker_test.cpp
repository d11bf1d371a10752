/*
 * Checks the emoji catalog parsed from the Unicode emoji test file format and the picker panel
 * built on it. The short sample covers the parsing rules: unqualified lines and the Component
 * group are dropped, and skin-tone lines fold into their base emoji. A group that is left with no
 * readable line disappears. The built-in catalog is checked for its size and its tones. The picker
 * tests pick emoji by clicking grid cells, switch categories through the button group, search
 * through the text field and set a skin tone, then read the results back from the grid's item
 * texts. Recent emoji live in static state, so init clears them before each test.
 */
#include "support/screenshot.h"
#include "support/test_registry.h"

#include "chat/widgets/emoji_catalog.h"
#include "chat/widgets/emoji_picker.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// A few lines in the emoji test file's own layout: a plain emoji, its tones, a component and an
// emoji that is only minimally qualified.
const QString sample = QStringLiteral(
        "# group: Smileys & Emotion\n"
        "# subgroup: face-smiling\n"
        "1F600   ; fully-qualified     # 😀 E1.0 grinning face\n"
        "263A FE0F ; fully-qualified   # ☺️ E0.6 smiling face\n"
        "263A    ; unqualified         # ☺ E0.6 smiling face\n"
        "# group: People & Body\n"
        "1F44D   ; fully-qualified     # 👍 E0.6 thumbs up\n"
        "1F44D 1F3FB ; fully-qualified # 👍🏻 E1.0 thumbs up: light skin tone\n"
        "1F44D 1F3FC ; fully-qualified # 👍🏼 E1.0 thumbs up: medium-light skin tone\n"
        "1F44D 1F3FD ; fully-qualified # 👍🏽 E1.0 thumbs up: medium skin tone\n"
        "1F44D 1F3FE ; fully-qualified # 👍🏾 E1.0 thumbs up: medium-dark skin tone\n"
        "1F44D 1F3FF ; fully-qualified # 👍🏿 E1.0 thumbs up: dark skin tone\n"
        "# group: Component\n"
        "1F3FB   ; component           # 🏻 E1.0 light skin tone\n"
        "1F9B0   ; fully-qualified     # 🦰 E11.0 red hair\n"
        "# group: Flags\n"
        "ZZZZ    ; fully-qualified     # ? E1.0 broken line\n");

QListWidget *grid(EmojiPicker &picker)
{
    // The callers rely on the picker building its grid as a list widget with this object name.
    return picker.findChild<QListWidget *>(QStringLiteral("EmojiGrid"));
}

QStringList shown(EmojiPicker &picker)
{
    QStringList texts;
    QListWidget *list = grid(picker);
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

void clickEmoji(EmojiPicker &picker, int row)
{
    QListWidget *list = grid(picker);
    // Clicks the centre of the item's rectangle on the viewport, which is where a list widget
    // takes its mouse input, so the pick goes through the same path as a user's click.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

QAbstractButton *categoryButton(EmojiPicker &picker, int id)
{
    // Button ids as these tests use them: 0 opens the recent category and 1 opens the first
    // catalog group.
    return picker.findChild<QButtonGroup *>()->button(id);
}

} // namespace

// The emoji data read from Unicode's test file, and the panel that offers it.
class EmojiPickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { EmojiPicker::clearRecentEmoji(); }

    void readsGroupsTonesAndSkipsComponents()
    {
        const EmojiCatalog catalog = EmojiCatalog::parse(sample);
        // Flags ends up empty because its only line has no hex code point, and a group with no
        // entries is not kept; red hair goes along with the Component group.
        QCOMPARE(catalog.groups().size(), 2); // Component and the empty Flags group are gone
        QCOMPARE(catalog.groups().at(0).name, QStringLiteral("Smileys & Emotion"));
        QCOMPARE(catalog.groups().at(0).entries.size(), 2);
        QCOMPARE(catalog.groups().at(0).entries.at(1).emoji, QStringLiteral("☺️"));
        const EmojiEntry thumbs = catalog.groups().at(1).entries.first();
        // The five tone lines fold into the single thumbs-up entry: withTone(0) is the plain emoji
        // and withTone(3) the third modifier, 1F3FD; an emoji without tones returns itself for any
        // tone.
        QCOMPARE(catalog.groups().at(1).entries.size(), 1);
        QCOMPARE(thumbs.withTone(0), QStringLiteral("👍"));
        QCOMPARE(thumbs.withTone(3), QStringLiteral("👍🏽"));
        QCOMPARE(catalog.groups().at(0).entries.first().withTone(3), QStringLiteral("😀"));
        // "Thumbs" finds "thumbs up", so the search ignores case.
        QCOMPARE(catalog.search(QStringLiteral("Thumbs")).size(), 1);
        // Text with no group header and no readable line gives an empty catalog, not an error.
        QVERIFY(EmojiCatalog::parse(QStringLiteral("garbage\n;;;\n")).groups().isEmpty());
    }

    void builtInDataIsTheUnicodeSet()
    {
        const EmojiCatalog &catalog = EmojiCatalog::builtIn();
        QCOMPARE(catalog.groups().size(), 9);
        QCOMPARE(catalog.groups().first().entries.first().emoji, QStringLiteral("😀"));
        int total = 0;
        for (const EmojiGroup &group : catalog.groups())
            total += int(group.entries.size());
        // Prints the actual total when the check fails.
        QVERIFY2(total > 1800, qPrintable(QString::number(total)));
        const QList<EmojiEntry> hands = catalog.search(QStringLiteral("waving hand"));
        QVERIFY(!hands.isEmpty());
        // Tone 5 is the last modifier in order, as 1F3FF is in the sample.
        QCOMPARE(hands.first().withTone(5), QStringLiteral("👋🏿"));
    }

    void pickingEmitsAndBecomesRecent()
    {
        EmojiPicker picker;
        picker.resize(420, 320);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(shown(picker).first(), QStringLiteral("😀"));
        QSignalSpy picked(&picker, &EmojiPicker::emojiPicked);
        // Row 2 is the third emoji of the opening category, and the signal carries its text.
        clickEmoji(picker, 2);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().first().toString(), shown(picker).at(2));

        // The recent category: empty at first in a new run, then the pick first.
        EmojiPicker::clearRecentEmoji();
        // The pick above was cleared from the recents, so this category opens empty and shows its
        // placeholder.
        categoryButton(picker, 0)->click();
        auto *placeholder = picker.findChild<QLabel *>(QStringLiteral("EmojiPlaceholder"));
        QVERIFY(placeholder->isVisible());
        QCOMPARE(placeholder->text(), QStringLiteral("No Recents"));
        categoryButton(picker, 1)->click();
        clickEmoji(picker, 0);
        clickEmoji(picker, 1);
        categoryButton(picker, 0)->click();
        // Recents are listed newest first, so the second click's emoji comes before the first's.
        QCOMPARE(shown(picker), QStringList({QStringLiteral("😃"), QStringLiteral("😀")}));
        QCOMPARE(EmojiPicker::recentEmoji().first(), QStringLiteral("😃"));
    }

    void searchAndSkinTone()
    {
        ThemeFixture theme;
        EmojiPicker picker;
        picker.resize(420, 320);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        auto *search = picker.findChild<QLineEdit *>(QStringLiteral("EmojiSearch"));
        QTest::keyClicks(search, QStringLiteral("thumbs"));
        QCOMPARE(shown(picker).first(), QStringLiteral("👍"));
        // Tone 2 turns the found thumbs up into its medium-light form; clearing the search brings
        // back the full grid, which still starts with the grinning face because that emoji has no
        // tones.
        picker.setSkinTone(2);
        QCOMPARE(shown(picker).first(), QStringLiteral("👍🏼"));
        search->clear();
        QCOMPARE(shown(picker).first(), QStringLiteral("😀"));
        // Ten columns: the eleventh emoji starts the second row.
        QListWidget *list = grid(picker);
        QCOMPARE(list->visualItemRect(list->item(9)).top(),
                 list->visualItemRect(list->item(0)).top());
        QVERIFY(list->visualItemRect(list->item(10)).top()
                > list->visualItemRect(list->item(0)).top());
        QCOMPARE(picker.width(), 420);
        QVERIFY(!saveScreenshot(&picker, QStringLiteral("emoji_picker")).isEmpty());
    }
};

TAMSEL_TEST(EmojiPickerTest)
#include "emoji_picker_test.moc"
