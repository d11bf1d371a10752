/*
 * Builds the emoji catalog from the text of a Unicode emoji test file and answers name searches
 * over it. parse reads the file line by line. A group header opens a new group, except the
 * Component group, whose lines are skipped. Each fully qualified line without a skin tone becomes
 * an entry of the latest group, and each toned line is hung on the plain entry whose name it
 * shares once the tone words are removed. builtIn parses the bundled resource once and keeps the
 * result for the whole run, and search filters that catalog by the words of a name.
 */
#include "chat/widgets/emoji_catalog.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

// Q_INIT_RESOURCE registers the emoji_data resource so that ":/emoji/emoji-test.txt" can be
// opened; the static initializer makes the registration run only on the first call.
static void registerEmojiDataResource()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(emoji_data);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

constexpr char32_t firstToneModifier = 0x1F3FB;
constexpr char32_t lastToneModifier = 0x1F3FF;
const QString componentGroup = QStringLiteral("Component");

// A fully qualified emoji line: code points, status, then "# <emoji> E<version> <name>".
const QRegularExpression &entryLine()
{
    // Capture 1 is the hex code points separated by spaces, capture 2 the name after the version.
    // Lines with any status other than fully-qualified don't match and are skipped.
    static const QRegularExpression line(QStringLiteral(
            R"(^([0-9A-Fa-f ]+?)\s*;\s*fully-qualified\s*#\s*\S+\s+E[0-9.]+\s+(.+)$)"));
    return line;
}

// The one skin tone (1..5) that the code points carry, 0 for none, -1 for mixed tones.
int toneOf(const QList<char32_t> &codePoints)
{
    int tone = 0;
    for (char32_t c : codePoints) {
        if (c < firstToneModifier || c > lastToneModifier)
            continue;
        // Maps the five modifiers to 1..5: 0x1F3FB gives 1, 0x1F3FD gives 3, 0x1F3FF gives 5.
        const int t = int(c - firstToneModifier) + 1;
        // A second, different modifier makes the sequence mixed; the same modifier repeated keeps
        // its tone.
        if (tone != 0 && tone != t)
            return -1;
        tone = t;
    }
    return tone;
}

// "thumbs up: medium skin tone" -> "thumbs up"; "kiss: woman, man, dark skin tone" -> "kiss:
// woman, man": the name of the plain emoji that a toned one belongs to.
QString plainName(const QString &tonedName)
{
    const qsizetype colon = tonedName.indexOf(QStringLiteral(": "));
    if (colon < 0)
        return tonedName;
    QStringList parts = tonedName.mid(colon + 2).split(QStringLiteral(", "));
    // Only the parts naming a skin tone are dropped, so the people of a multi-person name stay and
    // the result matches the plain entry's name; if every part was a tone, the text before the
    // colon is returned alone.
    parts.removeIf([](const QString &part) { return part.endsWith(QStringLiteral("skin tone")); });
    const QString head = tonedName.left(colon);
    return parts.isEmpty() ? head : head + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

} // namespace

QString EmojiEntry::withTone(int tone) const
{
    // Tone 0, tones past the list, and entries with no toned list all give the plain form.
    if (tone < 1 || tone > toned.size())
        return emoji;
    return toned.at(tone - 1);
}

EmojiCatalog EmojiCatalog::parse(const QString &emojiTestText)
{
    EmojiCatalog catalog;
    // Where each plain emoji sits, by name, for the toned forms that follow it.
    QHash<QString, std::pair<qsizetype, qsizetype>> positions;
    // While true, lines belong to the Component group and are skipped until the next group header.
    bool skipping = false;
    const QString groupPrefix = QStringLiteral("# group: ");
    for (QStringView rawLine : QStringView(emojiTestText).split(QLatin1Char('\n'))) {
        const QString line = rawLine.trimmed().toString();
        if (line.startsWith(groupPrefix)) {
            const QString name = line.mid(groupPrefix.size()).trimmed();
            skipping = name == componentGroup;
            if (!skipping)
                catalog._groups.append(EmojiGroup{name, {}});
            continue;
        }
        // Lines before the first group header have no group to go into and are dropped, as are
        // comment lines.
        if (skipping || catalog._groups.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QRegularExpressionMatch match = entryLine().match(line);
        if (!match.hasMatch())
            continue;
        QList<char32_t> codePoints;
        bool valid = true;
        for (const QString &hex : match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            bool ok = false;
            const uint value = hex.toUInt(&ok, 16);
            // One bad hex word or a value past the last Unicode code point rejects the whole line;
            // the loop goes on, but valid stays false.
            valid = valid && ok && value <= 0x10FFFF;
            codePoints.append(char32_t(value));
        }
        if (!valid || codePoints.isEmpty())
            continue;
        const QString emoji = QString::fromUcs4(codePoints.constData(), codePoints.size());
        const QString name = match.captured(2).trimmed();
        const int tone = toneOf(codePoints);
        // Emoji that mix two different tones have no single slot under a plain entry and are left
        // out.
        if (tone < 0)
            continue;
        if (tone == 0) {
            EmojiGroup &group = catalog._groups.last();
            // Indexes are stored instead of a reference because later appends can move the list's
            // elements; they stay valid through the loop since groups are only removed after it.
            positions.insert(name, {catalog._groups.size() - 1, group.entries.size()});
            group.entries.append(EmojiEntry{emoji, name, {}});
            continue;
        }
        // A toned line whose plain entry has not appeared yet, or sits in a skipped group, is
        // dropped.
        const auto found = positions.constFind(plainName(name));
        if (found == positions.cend())
            continue;
        EmojiEntry &plain = catalog._groups[found->first].entries[found->second];
        // A tone is taken only when it is the next one expected, so tones must arrive in order
        // 1..5; a repeat is ignored, and a gap leaves the list short, which the loop below clears.
        if (plain.toned.size() == tone - 1)
            plain.toned.append(emoji);
    }
    // Groups that had only a header are removed, so every remaining group has a first entry.
    catalog._groups.removeIf([](const EmojiGroup &group) { return group.entries.isEmpty(); });
    // Only complete sets of five tones are offered; a partial set is a damaged file.
    for (EmojiGroup &group : catalog._groups) {
        for (EmojiEntry &entry : group.entries) {
            if (entry.toned.size() != 5)
                entry.toned.clear();
        }
    }
    return catalog;
}

const EmojiCatalog &EmojiCatalog::builtIn()
{
    static const EmojiCatalog catalog = [] {
        registerEmojiDataResource();
        QFile file(QStringLiteral(":/emoji/emoji-test.txt"));
        // When the resource can't be opened, the cached catalog has no groups.
        if (!file.open(QIODevice::ReadOnly))
            return EmojiCatalog();
        return parse(QString::fromUtf8(file.readAll()));
    }();
    return catalog;
}

QList<EmojiEntry> EmojiCatalog::search(const QString &query) const
{
    // Lower-cased words match as substrings, so "thumb up" finds "thumbs up"; a blank query
    // returns no entries rather than all of them.
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QList<EmojiEntry> found;
    if (words.isEmpty())
        return found;
    for (const EmojiGroup &group : _groups) {
        for (const EmojiEntry &entry : group.entries) {
            const QString name = entry.name.toLower();
            const bool all = std::all_of(words.cbegin(), words.cend(),
                                         [&](const QString &word) { return name.contains(word); });
            if (all)
                found.append(entry);
        }
    }
    return found;
}
