#include "sip/engine/sip_engine_channel.h"

namespace {
std::unique_ptr<SipEngineChannel> &installed()
{
    static std::unique_ptr<SipEngineChannel> channel;
    return channel;
}
} // namespace

SipEngineChannel *SipEngineChannel::instance()
{
    return installed().get();
}

void SipEngineChannel::setInstance(std::unique_ptr<SipEngineChannel> channel)
{
    installed() = std::move(channel);
}
