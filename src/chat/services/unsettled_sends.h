#pragma once

#include "chat/models/message.h"
#include "chat/services/message_draft.h"
#include "chat/services/message_send_options.h"
#include "utils/picked_file.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>

#include <qcorotask.h>

#include <chrono>
#include <exception>
#include <optional>

// The user's messages whose send the hub has not confirmed, per room, kept for the whole run and
// across runs (UnsettledSendStore: each change is stored before the request it leads to goes)
// so that neither closing the conversation nor a quit or a kill loses any of them: while its
// files upload and its request runs, after it ended without proof either way (unconfirmed), and
// once the hub refused it or its newest messages showed that it does not have the message
// (failed, its text offered back). A record goes when the hub's copy confirms it, or when its
// text is taken back (into the composer).
//
// Only a refusal proves that the hub did not store a message (provesRefusal); any other failure
// of its request leaves it unconfirmed, to be settled by the hub's newest page, and that page
// proves nothing while the hub may still be handling the request: while it runs, and for
// `stillHandledFor` after it ended without an answer (a gateway gives up before the hub does).
//
// A send that the last run left: one whose message request may have gone out is unconfirmed
// (its request ended with that run); one whose files had not all been uploaded was never sent,
// and is failed with its files, to be offered back into the composer.
//
// The conversation asks it which of its rows the hub's newest page settles; the composer sends
// through it, uploads included, so that the answer settles the record also when the conversation
// closed meanwhile.
class UnsettledSends : public QObject
{
    Q_OBJECT

public:
    struct Send
    {
        qint64 userId = 0;
        qint64 roomId = 0;
        // As the list shows it: without an id, carrying the local send id and the status.
        Message shown = Message(Message::Fields());
        MessageDraft draft;
        MessageSendOptions options;
        std::optional<qint64> replyId;
        // The newest hub id the conversation listed when the send began: the hub's copy is newer.
        std::optional<qint64> newestIdBefore;
        // A message with files is listed only once its send ended without an answer.
        bool listed = true;
        // The files still to upload before the send; their entries join the shown message once
        // every one is uploaded. A record with files to upload has not been sent.
        QList<PickedFile> filesToUpload;
        // An upload or the send runs now (this run only): the hub may be handling it.
        bool inFlight = false;
        // When its request ended without proof either way.
        std::optional<QDateTime> endedAt;
        // Its uploads ended without proof either way: a file may be on the hub already, in no
        // message.
        bool filesMayBeOnHub = false;
        // The composer whose text holds it now (this run only; none once that composer went).
        QPointer<QObject> offeredTo;

        quint64 localId() const { return shown.localSendId().value_or(0); }
    };

    // How a send ended.
    enum class Outcome {
        sent,             // the hub answered with its copy
        alreadyConfirmed, // the record went before the answer (the hub's copy had arrived);
                          // the answer changes nothing
        unconfirmed,      // no proof either way: the hub may have stored it
        refused           // the hub refused it, or an upload failed; the record is failed
    };
    struct Delivery
    {
        Outcome outcome = Outcome::refused;
        std::optional<Message> created;
        std::exception_ptr failure;
    };

    // What the hub's newest page said about one record.
    struct Verdict
    {
        quint64 localId = 0;
        std::optional<Message> copy; // set: confirmed by it; else the record is failed now
    };

    // How long a hub may go on handling a request after the connection that carried it ended
    // without an answer: a gateway in front of it (a load balancer, a proxy) gives up after a
    // minute or so, and the hub finishes or drops the request within its own limit, which is of
    // that order too. Until then its newest page proves nothing about a send.
    static constexpr std::chrono::milliseconds defaultStillHandledFor{120'000};

    // The records the last run left are read at the first call.
    static UnsettledSends &instance();

    // Whether a send's failure proves that the hub did not store the message (provesHubRefusal):
    // the hub answered with a refusal (a 4xx status other than 408, whose request may have timed
    // out anywhere on the way), or the request never left (no connection, no TLS handshake). A
    // time-out, a cut connection, a broken exchange, an answer past the size limit, a 5xx (a
    // gateway's 502, 503 or 504 in front of a hub that may have stored it), or a success status
    // whose body could not be read prove nothing.
    static bool provesRefusal(const std::exception_ptr &failure);

    // A number for a new send, unique for the run.
    quint64 nextLocalId() { return ++_lastLocalId; }
    void add(Send send);
    const Send *find(quint64 localId) const;
    // The signed-in user's records of the room, oldest first.
    QList<Send> ofRoom(qint64 roomId) const;
    // The record with that status (and its shown message with it); false when it is gone.
    bool setStatus(quint64 localId, MessageSendStatus status);
    // A failed record is sent again, as the newest send: sending, its copy newer than
    // `newestIdBefore` (the newest message listed now); false when it is gone.
    bool sendAgain(quint64 localId, std::optional<qint64> newestIdBefore);
    // The failed record's text is offered back in `composer`: its row goes, and the record
    // stays stored until that text is sent or discarded (discardOffered), so that a quit
    // meanwhile loses nothing; a later composer of the room (the next run's included) offers
    // it again once `composer` went.
    void offerBack(quint64 localId, QObject *composer);
    // The records offered back in `composer` go: their text was sent, or taken out.
    void discardOffered(const QObject *composer);
    // The record goes without a copy of the hub (refused, or taken back).
    void remove(quint64 localId);
    // The answer to the record's message request is late: it shows as unconfirmed (listed,
    // with its files) while the request runs on, and its answer still settles it.
    void answerLate(quint64 localId);
    // Forgets every record, also the stored ones and their kept files (a logout, tests).
    void clear();
    // Reads the stored records again, as the next start does (tests).
    void reload();
    void setStillHandledFor(std::chrono::milliseconds wait) { _stillHandledFor = wait; }

    // The record a hub copy of an own message confirms (same text and files, newer than the
    // record's send), which then goes; none when no record matches.
    std::optional<quint64> claimCopy(qint64 roomId, const Message &copy);
    // The records of the room that the hub's newest page (oldest first) settles: those it holds
    // a copy of are confirmed and go; those that ended without an answer, longer ago than the
    // hub may still handle them, and that the page would hold if the hub had stored them (a page
    // that is not full, or one that reaches back to the newest message listed before the send)
    // are failed. Records still sent are left alone.
    QList<Verdict> catchUp(qint64 roomId, const QList<Message> &newestPage);

    // Uploads the record's files still to upload, one after the other, then sends its message
    // (with its files' entries, when it has any) and settles the record by the answer, whether
    // or not anyone still waits for it; meanwhile it holds the quit. A failed upload fails the
    // record, with the files kept to upload again.
    static QCoro::Task<Delivery> deliver(quint64 localId);

Q_SIGNALS:
    // The record's message request goes out now (its files, if any, are uploaded).
    void messageSending(quint64 localId);
    // The hub's copy confirmed the send (its answer, a realtime event or a newest page); the
    // record is gone.
    void confirmed(quint64 localId, qint64 roomId, const Message &copy);
    // The record's status changed, or its message with files is listed now.
    void changed(quint64 localId);
    // The record's row goes: the record went without a copy of the hub, or its text is offered
    // back in a composer.
    void removed(quint64 localId);

private:
    UnsettledSends();
    void _save() const;
    void _setInFlight(quint64 localId, bool inFlight);
    // The records the last run left, as this run takes them over.
    void _takeOverStored();
    int _indexOf(quint64 localId) const;
    std::optional<quint64> _claim(qint64 roomId, const Message &copy,
                                  const QList<quint64> &claimedIds) const;
    void _confirm(quint64 localId, const Message &copy);
    bool _take(quint64 localId);

    QList<Send> _sends;
    quint64 _lastLocalId = 0;
    std::chrono::milliseconds _stillHandledFor = defaultStillHandledFor;
};
