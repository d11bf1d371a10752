/*
 * Serves a request body as a chain of pieces, in-memory bytes or opened files, which readData
 * reads in order while tracking the current piece and the offset within it. appendBytes and
 * appendFile build the chain before openForSending; size() sums the sizes the pieces announced,
 * and seek and reset always refuse, noting the refusal for rewindRefused.
 */
#include "utils/sent_once_body.h"

#include <QFile>

SentOnceBody::SentOnceBody(QObject *parent) : QIODevice(parent) { }

SentOnceBody::~SentOnceBody() = default;

void SentOnceBody::appendBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Bytes that follow bytes join the last piece, so a run of appends stays one piece; after a
    // file, a new piece starts.
    if (!_pieces.isEmpty() && !_pieces.last().file) {
        _pieces.last().bytes += bytes;
        _pieces.last().size += bytes.size();
        return;
    }
    _pieces.append(Piece{bytes, nullptr, bytes.size()});
}

bool SentOnceBody::appendFile(const QString &path)
{
    // Parented to the body, so the file is deleted along with it.
    auto *file = new QFile(path, this);
    if (!file->open(QIODevice::ReadOnly)) {
        setErrorString(file->errorString());
        delete file;
        return false;
    }
    _pieces.append(Piece{QByteArray(), file, file->size()});
    return true;
}

bool SentOnceBody::openForSending()
{
    // Unbuffered: what Qt reads is what it takes, with no read-ahead of our own.
    return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 SentOnceBody::size() const
{
    qint64 total = 0;
    for (const Piece &piece : _pieces)
        total += piece.size;
    return total;
}

bool SentOnceBody::atEnd() const
{
    return pos() >= size();
}

bool SentOnceBody::seek(qint64 position)
{
    Q_UNUSED(position);
    // Any seek, even to the current position, counts as a refused rewind.
    _rewindRefused = true;
    return false;
}

bool SentOnceBody::reset()
{
    return seek(0);
}

qint64 SentOnceBody::readData(char *data, qint64 maxSize)
{
    qint64 read = 0;
    while (read < maxSize && _current < _pieces.size()) {
        Piece &piece = _pieces[_current];
        // Never reads past the current piece: with 100 bytes asked for and 30 left in the piece,
        // it reads 30, then moves on to the next piece.
        const qint64 wanted = qMin(maxSize - read, piece.size - _readInCurrent);
        qint64 got = 0;
        if (piece.file) {
            got = piece.file->read(data + read, wanted);
            if (got < 0) {
                setErrorString(piece.file->errorString());
                // Bytes already copied in this call are still returned; -1 only when there were
                // none.
                return read > 0 ? read : -1;
            }
        } else {
            memcpy(data + read, piece.bytes.constData() + _readInCurrent, size_t(wanted));
            got = wanted;
        }
        if (got == 0) {
            // A file that shrank while it was sent: the body cannot reach its announced length.
            setErrorString(QStringLiteral("%1 ended before its %2 bytes")
                                   .arg(piece.file->fileName())
                                   .arg(piece.size));
            return read > 0 ? read : -1;
        }
        read += got;
        _readInCurrent += got;
        if (_readInCurrent >= piece.size) {
            ++_current;
            _readInCurrent = 0;
        }
    }
    return read;
}

qint64 SentOnceBody::writeData(const char *data, qint64 maxSize)
{
    Q_UNUSED(data);
    Q_UNUSED(maxSize);
    return -1;
}
