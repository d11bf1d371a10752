#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what the code prints to the debug console (qDebug and the like) while it lives,
// and passes every line on to the handler that was installed before.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        lines().clear();
        _previous = qInstallMessageHandler(&ConsoleCapture::_handle);
        previous() = _previous;
    }

    ~ConsoleCapture() { qInstallMessageHandler(_previous); }

    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QStringList messages() const { return lines(); }
    // The lines that start with `prefix`.
    QStringList startingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : lines()) {
            if (line.startsWith(prefix))
                found.append(line);
        }
        return found;
    }

private:
    static QStringList &lines()
    {
        static QStringList held;
        return held;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void _handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        lines().append(message);
        if (previous())
            previous()(type, context, message);
    }

    QtMessageHandler _previous = nullptr;
};
