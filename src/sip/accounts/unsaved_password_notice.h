#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The user is to hear once per run that a SIP password they gave is held for this run only: no
// key store took it, so it will be gone after a restart. The account store raises the notice;
// a screen that can show a message takes it, so only the first taker gets the text.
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
    // The first raise of a run makes the notice pending; later ones change nothing.
    void raise();

    // Tests start from a run in which nothing was raised.
    void resetForTest();

Q_SIGNALS:
    void changed(bool pending);

private:
    using QObject::QObject;

    bool _pending = false;
    bool _raised = false;
};
