#pragma once

#include "sip/engine/linphone_incoming_gate.h"

#include <belle-sip/belle-sip.h>

#include <memory>
#include <unordered_map>

// Shared by the gate and the stack hooks (linphone_gate_hooks.cpp): the stack's callbacks, and
// the provider to answer on. The gate leaves it when it goes; the listener, owned by the stack,
// frees it when the stack drops it.
struct LinphoneIncomingGate::Hook
{
    LinphoneIncomingGate *gate = nullptr;
    belle_sip_listener_callbacks_t stack{};
    void *stackContext = nullptr;
    belle_sip_listener_t *listener = nullptr;
    belle_sip_provider_t *provider = nullptr;
    int sipPort = 0;
};

namespace LinphoneGateHooks {
using Hook = LinphoneIncomingGate::Hook;

// The gated UDP ports of this process and the gates behind them. The stack's main loop, and so
// everything here, runs on the UI thread.
std::unordered_map<int, std::weak_ptr<Hook>> &gatedPorts();
// Every gate of this process, for the messages the stack parses off its connections.
void enlist(const std::shared_ptr<Hook> &hook);
// While a gate forms a core on this thread: its hook, whose listener the stack is about to
// register.
void setForming(std::shared_ptr<Hook> hook);
} // namespace LinphoneGateHooks
