/*
 * Tells whether a message is one emoji alone: its trimmed text must be exactly one grapheme
 * cluster and hold a pictographic character or a regional indicator.
 */
#include "chat/sticker_util.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

bool isOneGraphemeCluster(const QString &text)
{
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    // The first boundary after the start lies at the text's end only when the whole text is one
    // cluster.
    return boundaries.toNextBoundary() == text.size();
}

bool holdsPictograph(const QString &text)
{
    static const QRegularExpression pictograph(
            QStringLiteral("[\\p{Extended_Pictographic}\\x{1F1E6}-\\x{1F1FF}]"));
    return pictograph.match(text).hasMatch();
}

} // namespace

bool isStickerContent(const QString &text)
{
    const QString trimmed = text.trimmed();
    return !trimmed.isEmpty() && isOneGraphemeCluster(trimmed) && holdsPictograph(trimmed);
}
