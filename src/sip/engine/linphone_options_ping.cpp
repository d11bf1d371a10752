/*
 * Sends OPTIONS pings through a belle-sip provider without any transaction, and catches their
 * final answers with a listener of its own that matches them by Call-ID. poll() drives everything.
 * With nothing pending, it sends a new ping once the interval has passed. With a ping pending, it
 * either sees the answer (noteAnswer() set `_answered`), gives up after `_waitMs`, or resends over
 * UDP. The constructor holds references to the provider and the listener until the destructor
 * removes and releases them.
 */
#include "sip/engine/linphone_options_ping.h"

#include <belle-sip/belle-sip.h>

#include <algorithm>
#include <array>

namespace {
// The first resend of an unanswered ping over UDP, doubling up to the longest (SIP's T1, T2).
constexpr qint64 firstResendMs = 500;
// Resends are due 500 ms after the last send and double each time up to 4000 ms, so over UDP they
// go out about 0.5, 1.5, 3.5 and 7.5 s after the first send, then every 4 s.
constexpr qint64 longestResendMs = 4000;

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// Any transport other than TCP or TLS is written as udp.
const char *transportName(TransportType transport)
{
    switch (transport) {
    case TransportType::tcp:
        return "tcp";
    case TransportType::tls:
        return "tls";
    case TransportType::udp:
        break;
    }
    return "udp";
}

// `context` is the ping registered with the listener in the constructor; provisional answers
// (below 200) are skipped, so only a final answer marks a ping as answered.
void onResponse(void *context, const belle_sip_response_event_t *event)
{
    // The stack's own requests have a transaction; the ping has none.
    if (belle_sip_response_event_get_client_transaction(event))
        return;
    belle_sip_response_t *response = belle_sip_response_event_get_response(event);
    if (!response || belle_sip_response_get_status_code(response) < 200)
        return;
    const auto *callId = belle_sip_message_get_header_by_type(response, belle_sip_header_call_id_t);
    if (const char *id = callId ? belle_sip_header_call_id_get_call_id(callId) : nullptr)
        static_cast<LinphoneOptionsPing *>(context)->noteAnswer(QByteArray(id));
}
} // namespace

// `_waitMs` is half the interval, capped: a 30 s interval waits 15000 ms, a 60 s one waits 16000
// ms.
LinphoneOptionsPing::LinphoneOptionsPing(void *provider, Target target, int intervalSeconds)
    : _provider(provider),
      _target(std::move(target)),
      _intervalMs(qint64(intervalSeconds) * 1000),
      _waitMs(std::min(_intervalMs / 2, longestWaitMs))
{
    // Without a provider no listener is created, and poll() always returns none.
    if (!_provider)
        return;
    belle_sip_object_ref(_provider);
    belle_sip_listener_callbacks_t callbacks{};
    callbacks.process_response_event = &onResponse;
    _listener = belle_sip_listener_create_from_callbacks(&callbacks, this);
    belle_sip_object_ref(_listener);
    belle_sip_provider_add_sip_listener(static_cast<belle_sip_provider_t *>(_provider),
                                        static_cast<belle_sip_listener_t *>(_listener));
}

LinphoneOptionsPing::~LinphoneOptionsPing()
{
    if (_pendingRequest)
        belle_sip_object_unref(_pendingRequest);
    if (!_provider)
        return;
    belle_sip_provider_remove_sip_listener(static_cast<belle_sip_provider_t *>(_provider),
                                           static_cast<belle_sip_listener_t *>(_listener));
    belle_sip_object_unref(_listener);
    belle_sip_object_unref(_provider);
}

// Clearing the Call-ID makes a late answer to the dropped ping match nothing in noteAnswer().
void LinphoneOptionsPing::restart()
{
    if (_pendingRequest)
        belle_sip_object_unref(std::exchange(_pendingRequest, nullptr));
    _pendingCallId.clear();
    _answered = false;
    _since.start();
}

LinphoneOptionsPing::Outcome LinphoneOptionsPing::poll()
{
    if (!_provider || _intervalMs <= 0)
        return Outcome::none;
    // The first poll only starts the clock, so the first ping goes out one interval later.
    if (!_since.isValid()) {
        _since.start();
        return Outcome::none;
    }
    if (!_pendingCallId.isEmpty()) {
        if (_answered) {
            restart();
            // The interval counts from the ping that was answered.
            _since = _lastSent;
            return std::exchange(_lost, false) ? Outcome::back : Outcome::none;
        }
        // The loss is measured from the ping's first send; the restored `_since` makes the next
        // ping due one interval after that send, not after now.
        if (_since.elapsed() >= _waitMs) {
            const QElapsedTimer first = _since;
            restart();
            _since = first;
            if (!_lost) {
                _lost = true;
                return Outcome::lost;
            }
            return Outcome::none;
        }
        // Only UDP is resent; over TCP and TLS the connection carries the single send.
        if (_target.transport == TransportType::udp && _lastSent.elapsed() >= _resendAfterMs)
            _send(true);
        return Outcome::none;
    }
    if (_since.elapsed() >= _intervalMs)
        _send(false);
    return Outcome::none;
}

void LinphoneOptionsPing::_send(bool again)
{
    if (!again) {
        // Each new ping gets a fresh random Call-ID, so answers to earlier pings are not counted
        // for it.
        std::array<char, 33> token{};
        belle_sip_random_token(token.data(), token.size());
        _pendingCallId = QByteArray(token.data());
        belle_sip_uri_t *uri = belle_sip_uri_create(nullptr, utf8(_target.serverHost).c_str());
        belle_sip_uri_set_port(uri, _target.serverPort);
        belle_sip_uri_set_transport_param(uri, transportName(_target.transport));
        const std::string identity =
                utf8(QStringLiteral("sip:") + _target.username + QLatin1Char('@') + _target.domain);
        std::array<char, 17> tag{};
        belle_sip_random_token(tag.data(), tag.size());
        belle_sip_header_call_id_t *callId = belle_sip_header_call_id_new();
        belle_sip_header_call_id_set_call_id(callId, _pendingCallId.constData());
        belle_sip_request_t *request = belle_sip_request_create(
                uri, "OPTIONS", callId, belle_sip_header_cseq_create(1, "OPTIONS"),
                belle_sip_header_from_create2(identity.c_str(), tag.data()),
                belle_sip_header_to_create2(identity.c_str(), nullptr), belle_sip_header_via_new(),
                70);
        if (!_target.userAgent.isEmpty()) {
            belle_sip_header_user_agent_t *agent = belle_sip_header_user_agent_new();
            belle_sip_header_user_agent_add_product(agent, utf8(_target.userAgent).c_str());
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(request), BELLE_SIP_HEADER(agent));
        }
        belle_sip_message_add_header(BELLE_SIP_MESSAGE(request),
                                     BELLE_SIP_HEADER(belle_sip_header_content_length_create(0)));
        // The request is kept referenced so that a resend sends the same object again; `_sent`
        // counts new pings only, not resends.
        _pendingRequest = belle_sip_object_ref(request);
        _answered = false;
        _resendAfterMs = firstResendMs;
        _since.start();
        ++_sent;
    } else {
        // The next resend delay is doubled before this resend goes out: 500 becomes 1000, then
        // 2000, then stays at 4000.
        _resendAfterMs = std::min(_resendAfterMs * 2, longestResendMs);
    }
    _lastSent.start();
    belle_sip_provider_send_request(static_cast<belle_sip_provider_t *>(_provider),
                                    static_cast<belle_sip_request_t *>(_pendingRequest));
}

void LinphoneOptionsPing::noteAnswer(const QByteArray &callId)
{
    // An answer counts only while a ping is pending and only if it carries that ping's Call-ID.
    if (!_pendingCallId.isEmpty() && callId == _pendingCallId)
        _answered = true;
}
