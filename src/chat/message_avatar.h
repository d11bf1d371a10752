#pragma once

#include "chat/models/message.h"

// Whether a message's avatar is the application icon of the build instead of a picture from
// the web: only for a webhook message whose avatar URL is missing, empty, or not an http(s) URL.
bool botMessageUsesFlavorAvatar(const Message &message);
