#include "sip/engine/linphone_log_relay.h"

#include "sip/engine/engine_log_reading.h"

LinphoneLogRelay &LinphoneLogRelay::instance()
{
    // Owned by a shared pointer because the logging service keeps listeners that way; never
    // released, as the stack may log until the process ends.
    static std::shared_ptr<LinphoneLogRelay> relay = [] {
        std::shared_ptr<LinphoneLogRelay> created(new LinphoneLogRelay);
        created->_uiThread = std::this_thread::get_id();
        // The stack's wrapper of its logging service must outlive every log call, or the
        // stack hands listeners a dangling wrapper.
        created->_service = linphone::LoggingService::get();
        const std::shared_ptr<linphone::LoggingService> &service = created->_service;
        service->setLogLevelMask(static_cast<unsigned int>(linphone::LogLevel::Message)
                                 | static_cast<unsigned int>(linphone::LogLevel::Warning)
                                 | static_cast<unsigned int>(linphone::LogLevel::Error)
                                 | static_cast<unsigned int>(linphone::LogLevel::Fatal));
        service->addListener(created);
        return created;
    }();
    return *relay;
}

bool LinphoneLogRelay::reachesApp(linphone::LogLevel level)
{
    return level == linphone::LogLevel::Warning || level == linphone::LogLevel::Error
            || level == linphone::LogLevel::Fatal;
}

bool LinphoneLogRelay::isSipTraffic(const Line &line)
{
    return line.domain == QLatin1String("belle-sip")
            && (line.message.contains(QLatin1String("message sent to"))
                || line.message.contains(QLatin1String("] new bytes from")));
}

void LinphoneLogRelay::setSink(Sink *sink)
{
    _sink = sink;
}

std::vector<LinphoneLogRelay::Line> LinphoneLogRelay::takeForeignLines()
{
    std::vector<Line> lines;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(_mutex);
        lines.assign(std::make_move_iterator(_foreign.begin()),
                     std::make_move_iterator(_foreign.end()));
        _foreign.clear();
        std::swap(dropped, _dropped);
    }
    if (dropped > 0)
        lines.push_back(Line{
                linphone::LogLevel::Warning, QStringLiteral("engine"),
                QStringLiteral("%1 log lines of the media threads were dropped").arg(dropped)});
    return lines;
}

void LinphoneLogRelay::onLogMessageWritten(const std::shared_ptr<linphone::LoggingService> &,
                                           const std::string &domain, linphone::LogLevel level,
                                           const std::string &message)
{
    if (level == linphone::LogLevel::Message && !EngineLogReading::isWorthReading(message))
        return;
    Line line{level, QString::fromStdString(domain), QString::fromStdString(message)};
    if (std::this_thread::get_id() == _uiThread) {
        // Nothing may be thrown back into the stack's logging.
        try {
            if (_sink)
                _sink->logLine(line);
        } catch (...) { }
        return;
    }
    // Only what could reach the app is kept from other threads.
    if (!reachesApp(level))
        return;
    try {
        std::lock_guard lock(_mutex);
        if (_foreign.size() >= _queueLimit) {
            ++_dropped;
            return;
        }
        _foreign.push_back(std::move(line));
    } catch (...) { }
}
