#pragma once

#include <QString>

// Whether a message is one emoji alone, shown large as a sticker: after trimming its blanks it is
// exactly one grapheme cluster (an emoji with its skin tone, variation selector or joined
// sequence, or a flag, counts as one) holding a pictographic character or a regional indicator.
// Letters, digits and keycaps are no stickers.
bool isStickerContent(const QString &text);
