/*
 * Classifies a message attachment as a PDF, as an image or as something that can be opened. The
 * declared type decides first, and the extension of its name decides otherwise. Image display also
 * needs a non-empty storage path, while the PDF check falls back to the URL.
 */
#include "chat/attachment_util.h"

#include <QStringList>

bool fileNameIsImage(const QString &fileName)
{
    // The entries are lower case and are matched against the lower-cased name, so "PHOTO.JPEG"
    // ends with ".jpeg" and passes.
    static const QStringList extensions = {
            QStringLiteral(".png"), QStringLiteral(".jpg"),  QStringLiteral(".jpeg"),
            QStringLiteral(".gif"), QStringLiteral(".webp"),
    };
    const QString lower = fileName.toLower();
    for (const QString &extension : extensions) {
        if (lower.endsWith(extension))
            return true;
    }
    return false;
}

bool fileNameIsPdf(const QString &fileName)
{
    return fileName.toLower().endsWith(QLatin1String(".pdf"));
}

bool attachmentIsPdf(const Attachment &attachment)
{
    if (attachment.type() == QLatin1String("pdf"))
        return true;
    return fileNameIsPdf(attachment.name().value_or(attachment.url()));
}

bool attachmentIsImage(const Attachment &attachment)
{
    const QString path = attachment.path().value_or(QString());
    // An absent path and an empty one both stop here, before the type is read, so an "image"-typed
    // attachment without a path is not an image.
    if (path.isEmpty())
        return false;
    if (attachment.type() == QLatin1String("image"))
        return true;
    return fileNameIsImage(attachment.name().value_or(path));
}

bool attachmentIsRenderable(const Attachment &attachment)
{
    return !attachment.path().value_or(QString()).isEmpty() || !attachment.url().isEmpty();
}
