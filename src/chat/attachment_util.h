#pragma once

#include "chat/models/attachment.h"

#include <QString>

// How a message's attachment is shown: as an image, as a PDF, or as a plain file.

// "pdf" by type, or a name (the URL without one) ending in ".pdf" in any case.
bool attachmentIsPdf(const Attachment &attachment);
// Only an attachment with a storage path can be shown as an image: "image" by type, or a name
// (the path without one) with an image extension in any case.
bool attachmentIsImage(const Attachment &attachment);
// Something to open: a storage path or a URL.
bool attachmentIsRenderable(const Attachment &attachment);

// Whether a file name ends in .png, .jpg, .jpeg, .gif or .webp, whatever its case.
bool fileNameIsImage(const QString &fileName);
// Whether a file name ends in .pdf, whatever its case.
bool fileNameIsPdf(const QString &fileName);
