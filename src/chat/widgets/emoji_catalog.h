#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One emoji of the picker: its text, its English name from the Unicode data, and, for emoji
// that take a skin tone, the five toned forms from light to dark.
struct EmojiEntry
{
    QString emoji;
    QString name;
    QStringList toned;

    // The form for `tone` (0 = none, 1..5 light to dark); the plain form when it has no tones.
    QString withTone(int tone) const;
};

// One category of emoji, as the Unicode data groups them ("Smileys & Emotion", ...).
struct EmojiGroup
{
    QString name;
    QList<EmojiEntry> entries;
};

// The emoji the picker offers, read from Unicode's emoji test file (emoji-test.txt of the
// Debian package unicode-data, built into the application as a resource). Only fully qualified
// emoji are offered; the skin-tone and hair components are not offered on their own, and the
// toned forms hang off their plain emoji.
class EmojiCatalog
{
public:
    // Reads the text of an emoji test file; lines it does not understand are skipped.
    static EmojiCatalog parse(const QString &emojiTestText);
    // The catalog of the built-in data, read once.
    static const EmojiCatalog &builtIn();

    const QList<EmojiGroup> &groups() const { return _groups; }
    // Emoji whose name contains every word of `query` (case-insensitive), in catalog order.
    QList<EmojiEntry> search(const QString &query) const;

private:
    QList<EmojiGroup> _groups;
};
