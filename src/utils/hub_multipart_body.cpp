/*
 * Writes the multipart/form-data body of an upload into a SentOnceBody: each part's head, then its
 * bytes or a file appended by path, then a CRLF, and after all parts the closing boundary. One
 * boundary is drawn per instance and reused by every body that open makes, so contentType matches
 * each of them.
 */
#include "utils/hub_multipart_body.h"

#include "utils/debug_logger.h"
#include "utils/sent_once_body.h"

#include <QRandomGenerator>

#include <stdexcept>

namespace {

// A boundary that no part's bytes are expected to hold.
QByteArray newBoundary()
{
    // Eighteen random bytes encode to 24 base64url characters with no padding.
    QByteArray random(18, Qt::Uninitialized);
    QRandomGenerator::global()->generate(random.begin(), random.end());
    return "tamsel-"
            + random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

HubMultipartBody::HubMultipartBody(QList<HubMultipartPart> parts)
    : _parts(std::move(parts)), _boundary(newBoundary())
{ }

QByteArray HubMultipartBody::contentType() const
{
    return "multipart/form-data; boundary=\"" + _boundary + "\"";
}

QByteArray HubMultipartBody::quotedFormValue(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    // Encoding these keeps a name from closing its quotes or starting a new header line: a"b
    // becomes "a%22b".
    bytes.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return '"' + bytes + '"';
}

std::unique_ptr<SentOnceBody> HubMultipartBody::open() const
{
    auto body = std::make_unique<SentOnceBody>();
    for (const HubMultipartPart &part : _parts) {
        QByteArray head = "--" + _boundary + "\r\n";
        if (part.isFile())
            head += "Content-Type: " + part.mediaType().toUtf8() + "\r\n";
        head += "Content-Disposition: form-data; name=" + quotedFormValue(part.name());
        if (part.isFile())
            head += "; filename=" + quotedFormValue(part.fileName());
        body->appendBytes(head + "\r\n\r\n");
        // A file part given by its bytes has an empty path and takes the else branch.
        if (part.isFile() && !part.filePath().isEmpty()) {
            if (!body->appendFile(part.filePath())) {
                DebugLogger::instance().log(
                        QStringLiteral(
                                "HubHttp.postMultipart: アップロードするファイルを開けません"),
                        body->errorString());
                // Thrown before openForSending, so no request goes out.
                throw std::runtime_error(
                        QStringLiteral("ファイルを読み込めませんでした").toStdString());
            }
        } else {
            body->appendBytes(part.bytes());
        }
        body->appendBytes("\r\n");
    }
    body->appendBytes("--" + _boundary + "--\r\n");
    body->openForSending();
    return body;
}
