#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

class QFile;

// The body of a hub request that changes something, as a device that Qt's HTTP layer can read
// once and never rewind. Qt sends a request again by itself when its connection breaks before
// the answer (HTTP/1: up to three times in a row, a few milliseconds apart, whatever the
// method), rewinding the body it sends; a hub that stored the request and then lost the
// connection would store it again. Refused the rewind, Qt ends the request with
// ContentReSendError instead, which HubHttp reports as a broken connection.
//
// The body is made of pieces read one after the other: bytes, and files read from disk while
// the request goes out (an upload is never held in memory as a whole).
class SentOnceBody : public QIODevice
{
    Q_OBJECT

public:
    explicit SentOnceBody(QObject *parent = nullptr);
    ~SentOnceBody() override;

    void appendBytes(const QByteArray &bytes);
    // False, with the reason in errorString(), when the file cannot be opened for reading.
    bool appendFile(const QString &path);
    // Opens the body for reading once every piece is appended.
    bool openForSending();

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool atEnd() const override;
    // Never moves back, nor anywhere else: a body is sent once.
    bool seek(qint64 position) override;
    bool reset() override;

    // Qt asked for the body again, and was refused.
    bool rewindRefused() const { return _rewindRefused; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    struct Piece
    {
        QByteArray bytes;
        QFile *file = nullptr; // owned by the body
        qint64 size = 0;
    };

    QList<Piece> _pieces;
    qsizetype _current = 0;
    qint64 _readInCurrent = 0;
    bool _rewindRefused = false;
};
