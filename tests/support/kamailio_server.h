#pragma once

#include "support/peer_process.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real kamailio on 127.0.0.1 as registrar and proxy, started and stopped by a test. It listens
// for UDP and TCP on one free port and for TLS on another, with a self-signed certificate that
// openssl makes at start. REGISTER is checked by digest authentication against a fixed list of
// users (realm and domain "127.0.0.1"); a forbidden user is answered 403, and a user with server
// errors has that many of its first REGISTERs answered 500 (with a Retry-After header when the
// user has one).
//
// Routing: a request to a registered user goes to its contact without authentication (an
// incoming call); a request to "9" followed by a port number (for example 945678) is relayed
// to 127.0.0.1 on that port, after proxy authentication of the caller: that is how a test
// reaches a sipp peer. Dialogs are record-routed, so re-INVITEs, REFER, NOTIFY and BYE pass
// through the proxy too. Everything kamailio writes stays in a private folder.
class KamailioServer
{
public:
    struct User
    {
        QString name;
        QString password;
        bool forbidden = false;
        int serverErrors = 0;
        // Seconds of the Retry-After header of its 500 answers; 0: none.
        int retryAfter = 0;
    };

    explicit KamailioServer(QList<User> users);
    ~KamailioServer();
    KamailioServer(const KamailioServer &) = delete;
    KamailioServer &operator=(const KamailioServer &) = delete;

    // Serves TLS with this certificate (PEM, its chain after it) and key instead of the
    // self-signed one made at start. Before start().
    void useCertificate(const QString &certificatePath, const QString &keyPath);
    // The registrar's bounds on the expiry a REGISTER asks for: a shorter one is raised to the
    // least, a longer one lowered to the most (0: no bound). Before start(); without it,
    // kamailio's own (the least 60 s, no most).
    void setExpiryBounds(int leastSeconds, int mostSeconds);
    // Keeps the bindings across a restart, as a registrar with a database does (they are
    // written when kamailio stops and read when it starts). Before start(); without it they
    // live in memory and a restart loses them.
    void keepBindings();

    // Starts kamailio and waits until it listens; started again on fresh ports when it stops at
    // once. False, with problem() saying why, when the program or openssl is missing or
    // kamailio does not come up.
    bool start();
    void stop();
    // Starts kamailio again after stop(), on the ports it had, as a restarted registrar; false,
    // with problem() saying why, when it does not come up (another program took a port
    // meanwhile, say).
    bool startAgain();
    QString problem() const { return _problem; }
    // The process group of the running kamailio, its workers included; 0 when it is stopped.
    qint64 processGroup() const { return _process ? PeerProcess::processGroup(*_process) : 0; }

    static QString domain() { return QStringLiteral("127.0.0.1"); }
    quint16 sipPort() const { return _sipPort; }
    quint16 tlsPort() const { return _tlsPort; }
    // What kamailio logged since the last start(), its runs (see startAgain()) one after
    // another: its own log, with one line per request it received ("request REGISTER sip:...
    // from 127.0.0.1:port route [...] contact [...] expires [...]").
    QString log() const;
    // The REGISTER requests kamailio received with a contact of this user, as logged, and how
    // many of them removed the registration (expires 0).
    QStringList registersOf(const QString &user) const;
    int unregistrations(const QString &user) const;
    // The REGISTERs of this user that the registrar took, after which its location table held
    // a binding of the user (a challenged, refused or removing REGISTER is not one), as logged:
    // "saved REGISTER of alice from 127.0.0.1:port: 1 binding(s) held". A registration is back
    // at the registrar once this grows, not when registersOf() does: the first REGISTER of a
    // registration is answered with a challenge.
    QStringList bindingsSavedOf(const QString &user) const;

    // The dial string that reaches a sipp peer on this port through the proxy.
    static QString numberForPort(quint16 port) { return QStringLiteral("9%1").arg(port); }
    // Before start: an ordinary number (say "0312345678") that is relayed, after proxy
    // authentication of the caller, to a sipp peer on this port.
    void relayNumber(const QString &number, quint16 port);

private:
    QString _config() const;
    bool _makeCertificate();
    // One start on freshly chosen ports.
    PeerProcess::Launch _launch(const QString &kamailio);
    // Runs kamailio on the ports chosen; `context` says which start it was in a failure.
    PeerProcess::Launch _run(const QString &kamailio, const QString &context);
    bool _prepareBindingStore();
    QString _logName(int run) const;

    QList<User> _users;
    struct Relay
    {
        QString number;
        quint16 port;
    };
    QList<Relay> _relays;
    QString _certificatePath;
    QString _keyPath;
    QTemporaryDir _folder;
    std::unique_ptr<QProcess> _process;
    quint16 _sipPort = 0;
    quint16 _tlsPort = 0;
    int _leastExpiry = -1;
    int _mostExpiry = -1;
    bool _keepBindings = false;
    // Runs since the last start(), its own and those of startAgain(), each with a log.
    int _runs = 0;
    QString _problem;
};
