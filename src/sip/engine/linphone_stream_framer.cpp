#include "sip/engine/linphone_stream_framer.h"

#include "sip/engine/linphone_front_door.h"
#include "sip/engine/linphone_header_values.h"

#include <algorithm>

namespace {
bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}
} // namespace

QByteArray LinphoneStreamFramer::take(QByteArrayView bytes)
{
    QByteArray handed;
    for (qsizetype at = 0; at < bytes.size();) {
        switch (_state) {
        case State::between:
            if (isLineBreak(bytes[at])) {
                handed += bytes[at++];
                break;
            }
            _section.clear();
            _state = State::section;
            break;
        case State::body: {
            const qsizetype piece = qsizetype(std::min<qint64>(_body, bytes.size() - at));
            handed += bytes.sliced(at, piece);
            at += piece;
            _body -= piece;
            if (_body == 0)
                _state = State::between;
            break;
        }
        case State::section:
            _append(bytes[at++]);
            if (_section.endsWith("\r\n\r\n")) {
                handed += _finishSection();
            } else if (_section.size() > longestSection) {
                // Its Content-Length, as far as it was read, to drop its body with it.
                _body = LinphoneFrontDoor::contentLength(_section);
                _droppedOverlong += _section.size();
                _section = _section.last(3);
                _state = State::overlong;
            }
            break;
        case State::overlong:
            ++_droppedOverlong;
            _append(bytes[at++]);
            _section = _section.last(std::min<qsizetype>(_section.size(), 4));
            if (_section.endsWith("\r\n\r\n"))
                _state = _body > 0 ? State::droppedBody : State::between;
            break;
        case State::droppedBody: {
            const qsizetype piece = qsizetype(std::min<qint64>(_body, bytes.size() - at));
            at += piece;
            _body -= piece;
            _droppedOverlong += piece;
            if (_body == 0)
                _state = State::between;
            break;
        }
        }
    }
    return handed;
}

void LinphoneStreamFramer::_append(char c)
{
    if (c == '\0')
        c = nulStandIn;
    if (c == '\n' && !_section.endsWith('\r'))
        _section += '\r';
    _section += c;
}

QByteArray LinphoneStreamFramer::_finishSection()
{
    const qsizetype start = messageStart(_section);
    _state = State::between;
    if (start < 0)
        return {};
    QByteArray section = _section.sliced(start);
    _body = LinphoneFrontDoor::contentLength(section);
    if (_body > 0)
        _state = State::body;
    return section;
}

qsizetype LinphoneStreamFramer::messageStart(const QByteArray &text)
{
    const char *const bytes = text.constData();
    for (qsizetype at = 0; at < text.size() - 12; ++at) {
        if (isLineBreak(bytes[at]) || bytes[at] == ' ' || bytes[at] == '\t')
            continue;
        if (LinphoneFrontDoor::startsMessage(bytes + at))
            return at;
    }
    return -1;
}
