#pragma once

#include <QByteArray>
#include <QString>

// One part of a multipart/form-data upload: a plain text field, or a file given by its bytes
// or by a path on disk, each file with a file name and a media type.
class HubMultipartPart
{
public:
    static constexpr const char *defaultMediaType = "application/octet-stream";

    static HubMultipartPart field(const QString &name, const QString &value)
    {
        return HubMultipartPart(false, name, QString(), QString(), value.toUtf8(), QString());
    }
    // An empty media type is sent as application/octet-stream.
    static HubMultipartPart fileFromBytes(const QString &name, const QString &fileName,
                                          const QByteArray &bytes,
                                          const QString &mediaType = QString())
    {
        return HubMultipartPart(true, name, fileName, mediaType, bytes, QString());
    }
    // The file is read while the request is sent; it must exist and be readable when the
    // request starts.
    static HubMultipartPart fileFromPath(const QString &name, const QString &fileName,
                                         const QString &filePath,
                                         const QString &mediaType = QString())
    {
        return HubMultipartPart(true, name, fileName, mediaType, QByteArray(), filePath);
    }

    const QString &name() const { return _name; }
    const QString &fileName() const { return _fileName; }
    bool isFile() const { return _isFile; }
    QString mediaType() const
    {
        return _mediaType.isEmpty() ? QString::fromLatin1(defaultMediaType) : _mediaType;
    }
    const QByteArray &bytes() const { return _bytes; }
    // Empty when the part carries its bytes.
    const QString &filePath() const { return _filePath; }

private:
    HubMultipartPart(bool isFile, QString name, QString fileName, QString mediaType,
                     QByteArray bytes, QString filePath)
        : _name(std::move(name)),
          _fileName(std::move(fileName)),
          _mediaType(std::move(mediaType)),
          _bytes(std::move(bytes)),
          _filePath(std::move(filePath)),
          _isFile(isFile)
    { }

    QString _name;
    QString _fileName;
    QString _mediaType;
    QByteArray _bytes;
    QString _filePath;
    bool _isFile;
};
