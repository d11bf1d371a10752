/*
 * Decides from a webhook message's avatar URL scheme whether the build's own icon replaces the
 * picture.
 */
#include "chat/message_avatar.h"

bool botMessageUsesFlavorAvatar(const Message &message)
{
    if (!message.isWebhook())
        return false;
    const QString url = message.senderAvatarUrl().value_or(QString()).toLower();
    return !url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"));
}
