#pragma once

#include <QString>

#include <optional>

// What the key store did with one read, write or removal. Every operation of SecureStore
// answers one, and none throws: the caller sees whether the key store did it, refused it (it
// answered with an error), or gave no answer within its bound (or there is none). Only a done
// read tells what the key holds; a write or removal that is not done did not reach the key
// store lastingly, and the desktop store holds it in memory for the rest of the run.
class SecureStoreResult
{
public:
    enum class Outcome {
        done,       // carried out; a read tells what the key holds
        refused,    // the key store answered with an error
        unanswered, // no key store answered
    };

    // Done, with nothing found.
    SecureStoreResult() : SecureStoreResult(Outcome::done, std::nullopt, QString()) { }

    // A write or removal carried out lastingly, or a read with what the key holds (none: the key
    // holds nothing, which is not a failure).
    static SecureStoreResult done(std::optional<QString> value = std::nullopt)
    {
        return SecureStoreResult(Outcome::done, std::move(value), QString());
    }
    static SecureStoreResult refused(QString reason)
    {
        return SecureStoreResult(Outcome::refused, std::nullopt, std::move(reason));
    }
    static SecureStoreResult unanswered(QString reason)
    {
        return SecureStoreResult(Outcome::unanswered, std::nullopt, std::move(reason));
    }

    Outcome outcome() const { return _outcome; }
    bool isDone() const { return _outcome == Outcome::done; }
    // What a done read found; none for a key that holds nothing, and for every other result.
    const std::optional<QString> &value() const { return _value; }
    // Why it was not done, for the log; empty when done.
    const QString &reason() const { return _reason; }
    // "done", "refused" or "no answer", followed by the reason: for log lines.
    QString text() const
    {
        const QString word = _outcome == Outcome::done ? QStringLiteral("done")
                : _outcome == Outcome::refused         ? QStringLiteral("refused")
                                                       : QStringLiteral("no answer");
        return _reason.isEmpty() ? word : word + QStringLiteral(": ") + _reason;
    }

    bool operator==(const SecureStoreResult &) const = default;

private:
    SecureStoreResult(Outcome outcome, std::optional<QString> value, QString reason)
        : _outcome(outcome), _value(std::move(value)), _reason(std::move(reason))
    { }

    Outcome _outcome;
    std::optional<QString> _value;
    QString _reason;
};
