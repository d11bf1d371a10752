#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The user is to hear, at each save that could not store it, that a SIP password they gave is
// held for this run only: no key store took it yet. It is written once the key store answers
// again; a restart before that loses it. The account store raises the notice; a screen that can
// show a message takes it, so only the first taker gets the text.
class UnsavedPasswordNotice : public QObject
{
    Q_OBJECT

public:
    static UnsavedPasswordNotice &instance();

    // What the user is told.
    static QString text();

    // Raised and not yet taken.
    bool isPending() const { return _pending; }
    // The text while the notice is pending; nothing once it has been taken.
    std::optional<QString> take();
    // Makes the notice pending (again, once taken).
    void raise();

    // Tests start from a run in which nothing was raised.
    void resetForTest();

Q_SIGNALS:
    void changed(bool pending);

private:
    using QObject::QObject;

    bool _pending = false;
};
