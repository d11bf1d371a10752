#pragma once

#include <linphone++/linphone.hh>

#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Receives every line of the SIP stack's process-wide log. Lines written on the UI thread
// (during an iteration of a core, or inside a call into the stack) go at once to the sink, so
// the engine can tie them to the core it is driving; lines from the stack's media threads wait
// in a bounded queue until the engine takes them on the UI thread.
class LinphoneLogRelay : public linphone::LoggingServiceListener
{
public:
    struct Line
    {
        linphone::LogLevel level = linphone::LogLevel::Message;
        QString domain;
        QString message;
    };

    class Sink
    {
    public:
        virtual ~Sink() = default;
        virtual void logLine(const Line &line) = 0;
    };

    // The one relay, attached to the stack's logging service at the first call (from the UI
    // thread). Debug and trace lines are not produced at all.
    static LinphoneLogRelay &instance();

    // Whether lines of this level may reach the app: warnings, errors and fatal errors.
    static bool reachesApp(linphone::LogLevel level);
    // Whether the line says that the stack sent or received a SIP message.
    static bool isSipTraffic(const Line &line);

    // The sink of UI-thread lines; null drops them. UI thread only.
    void setSink(Sink *sink);
    // The queued lines of other threads, oldest first, plus a note when some were dropped.
    std::vector<Line> takeForeignLines();

    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService> &logService,
                             const std::string &domain, linphone::LogLevel level,
                             const std::string &message) override;

private:
    LinphoneLogRelay() = default;

    static constexpr std::size_t _queueLimit = 500;

    std::shared_ptr<linphone::LoggingService> _service;
    std::thread::id _uiThread;
    Sink *_sink = nullptr;
    std::mutex _mutex;
    std::deque<Line> _foreign;
    std::size_t _dropped = 0;
};
