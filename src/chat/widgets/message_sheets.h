#pragma once

#include "chat/models/message_reaction.h"

#include <QString>
#include <QStringList>

class QWidget;

// The bottom sheets a message offers. Each closes its modal layer with the text of what was
// chosen: "react:" and an emoji, "more" (the full picker), "reply", "fax", "copy", "edit" or
// "delete".
namespace MessageSheets {

// The six quick reaction emoji, in their order.
const QStringList &quickReactions();

// Only the quick reaction row.
QWidget *reactionPicker();
// The quick reaction row, then the entries that apply: "返信" always, "FAXで送信" with a fax
// image, "コピー" for a message with text, "編集" and "削除" for the user's own ("編集" only
// for one whose text the row shows whole).
QWidget *messageActions(bool faxImage, bool canCopy, bool canEdit, bool canDelete);
// The whole emoji panel, 320 points high; the emoji chosen closes the sheet as "react:" and it.
QWidget *fullReactionPicker();
// Who reacted with one emoji: the emoji and "<count> 件のリアクション", then one row per name.
QWidget *reactionUsers(const MessageReaction &reaction);

} // namespace MessageSheets
