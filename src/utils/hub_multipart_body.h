#pragma once

#include "utils/hub_multipart_part.h"

#include <QByteArray>
#include <QList>

#include <memory>

class SentOnceBody;

// The multipart/form-data body of an upload, written as QHttpMultiPart writes it: each part's
// head, then its bytes or its file (read from disk as the request goes out, never held in
// memory as a whole), then the closing boundary. Each body it opens is sent once (SentOnceBody);
// opening another one sends the same parts again.
class HubMultipartBody
{
public:
    explicit HubMultipartBody(QList<HubMultipartPart> parts);

    // "multipart/form-data; boundary=..." with this body's boundary.
    QByteArray contentType() const;
    // A new body of the parts, open for sending. A file part whose path cannot be opened fails
    // with the user text "ファイルを読み込めませんでした" (the reason goes to the log).
    std::unique_ptr<SentOnceBody> open() const;

    // Form-data names and file names go inside double quotes; quotes and line breaks are
    // percent-encoded as browsers do, other characters (UTF-8 included) are sent as they are.
    static QByteArray quotedFormValue(const QString &value);

private:
    QList<HubMultipartPart> _parts;
    QByteArray _boundary;
};
