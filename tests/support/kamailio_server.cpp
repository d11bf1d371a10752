/*
 * Runs kamailio as a child process for SIP tests. The config is built from the users, relays and
 * registrar settings, and written into a temporary folder with a TLS certificate and, when asked,
 * a binding store. Kamailio is launched on fresh loopback ports and counts as ready once the
 * process itself holds its sockets. Each run logs to its own file; log() joins them, and the
 * REGISTER queries read back the lines the config's xlog calls write.
 */
#include "support/kamailio_server.h"

#include "support/local_ports.h"
#include "support/peer_process.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
// How many times kamailio is started on fresh ports when one of them was taken meanwhile.
constexpr int launchAttempts = 5;

// A text safe inside a double-quoted kamailio string.
QString quoted(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}
} // namespace

KamailioServer::KamailioServer(QList<User> users) : _users(std::move(users)) { }

// Relays take effect at the next config write, which each start or startAgain does.
void KamailioServer::relayNumber(const QString &number, quint16 port)
{
    _relays.append({number, port});
}

KamailioServer::~KamailioServer()
{
    stop();
}

// The pieces built here fill the template's slots: %4 the password lookup, %5 the rules ahead of
// REGISTER handling, %6 the module parameters, %7 the relays.
QString KamailioServer::_config() const
{
    QString passwords;
    QString forbidden;
    QString counters;
    for (qsizetype i = 0; i < _users.size(); ++i) {
        const User &user = _users.at(i);
        // Route PASSWORD first sets an empty password, so a user with no line here is checked
        // against "".
        passwords += QStringLiteral("    if ($au == %1) { $var(pw) = %2; }\n")
                             .arg(quoted(user.name), quoted(user.password));
        // Placed inside the REGISTER branch, so a forbidden user gets 403 to each REGISTER before
        // any challenge.
        if (user.forbidden)
            forbidden += QStringLiteral("    if ($fU == %1) { sl_send_reply(\"403\", "
                                        "\"Forbidden\"); exit; }\n")
                                 .arg(quoted(user.name));
        // With serverErrors 2 at index 0, errors0 starts at 2, the user's first two REGISTERs get
        // 500 and the third reaches authentication; the index keeps each user's counter apart.
        if (user.serverErrors > 0) {
            // A counter shared by kamailio's processes, counted down by each REGISTER it fails.
            const QString counter = QStringLiteral("$shv(errors%1)").arg(i);
            counters += QStringLiteral("modparam(\"pv\", \"shvset\", \"errors%1=i:%2\")\n")
                                .arg(i)
                                .arg(user.serverErrors);
            const QString retryAfter = user.retryAfter > 0
                    ? QStringLiteral("append_to_reply(\"Retry-After: %1\\r\\n\"); ")
                              .arg(user.retryAfter)
                    : QString();
            forbidden += QStringLiteral("    if ($fU == %1 && %2 > 0) { %2 = %2 - 1; %3"
                                        "sl_send_reply(\"500\", \"Server Internal Error\"); "
                                        "exit; }\n")
                                 .arg(quoted(user.name), counter, retryAfter);
        }
    }
    // Relay rules run after lookup("location") and proxy authentication, and ahead of the general
    // 9-number rule, so a relayed number is matched first.
    QString relays;
    for (const Relay &relay : _relays)
        relays += QStringLiteral("    if ($rU == %1) { $du = \"sip:127.0.0.1:%2;transport=udp\"; "
                                 "t_relay(); exit; }\n")
                          .arg(quoted(relay.number), QString::number(relay.port));
    QString registrar;
    // Expiry bounds are written only when a least expiry of zero or more was set.
    if (_leastExpiry >= 0)
        registrar += QStringLiteral("modparam(\"registrar\", \"min_expires\", %1)\n"
                                    "modparam(\"registrar\", \"max_expires\", %2)\n")
                             .arg(_leastExpiry)
                             .arg(_mostExpiry);
    // Written through to a text database, which kamailio writes to its files when it stops and
    // reads back when it starts.
    if (_keepBindings)
        registrar += QStringLiteral("loadmodule \"db_text.so\"\n"
                                    "modparam(\"usrloc\", \"db_url\", \"text://%1\")\n"
                                    "modparam(\"usrloc\", \"db_mode\", 1)\n")
                             .arg(_folder.filePath(QStringLiteral("db")));
    else
        registrar += QStringLiteral("modparam(\"usrloc\", \"db_mode\", 0)\n");
    // The registrar lines join the counters so that both land in the module-parameter slot %6.
    counters += registrar;
    const QString folder = _folder.path();
    static const char *const templ = R"CFG(#!KAMAILIO
debug=2
log_stderror=yes
children=1
tcp_children=1
auto_aliases=no
dns=no
rev_dns=no
use_dns_cache=no
listen=udp:127.0.0.1:%1
listen=tcp:127.0.0.1:%1
listen=tls:127.0.0.1:%2
enable_tls=yes

loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "auth.so"
loadmodule "tls.so"
loadmodule "kex.so"
loadmodule "corex.so"

modparam("tls", "certificate", "%3/cert.pem")
modparam("tls", "private_key", "%3/key.pem")
modparam("tls", "verify_certificate", 0)
modparam("tls", "require_certificate", 0)
# OpenSSL 3 refuses the TLS 1.0 default of this kamailio version.
modparam("tls", "tls_method", "TLSv1.2+")
modparam("rr", "enable_full_lr", 1)
%6
route[PASSWORD] {
    $var(pw) = "";
%4}

request_route {
    xlog("L_INFO", "request $rm $ru from $si:$sp route [$hdr(Route)] contact [$hdr(Contact)] expires [$hdr(Expires)]\n");
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (has_totag()) {
        if (loose_route()) { t_relay(); exit; }
        if (is_method("ACK")) { if (t_check_trans()) { t_relay(); } exit; }
        sl_send_reply("404", "Not here");
        exit;
    }
    if (is_method("CANCEL")) { if (t_check_trans()) { t_relay(); } exit; }
    if (is_method("OPTIONS") && $rU == $null) { sl_send_reply("200", "OK"); exit; }
    t_check_trans();
    if (is_method("REGISTER")) {
%5        route(PASSWORD);
        if (!pv_www_authenticate("$td", "$var(pw)", "0")) { www_challenge("$td", "0"); exit; }
        if (!save("location")) { sl_reply_error(); exit; }
        # What the location table holds for the user once this REGISTER is through: the
        # binding a test waits for (a challenged or refused REGISTER never gets here).
        reg_fetch_contacts("location", "$tu", "held");
        xlog("L_INFO", "saved REGISTER of $tU from $si:$sp: $(ulc(held=>count)) binding(s) held\n");
        exit;
    }
    remove_hf("Route");
    record_route();
    if (lookup("location")) { t_relay(); exit; }
    route(PASSWORD);
    if (!pv_proxy_authenticate("$fd", "$var(pw)", "0")) { proxy_challenge("$fd", "0"); exit; }
    consume_credentials();
%7    if ($rU =~ "^9[0-9]{4,5}$") {
        $du = "sip:127.0.0.1:" + $(rU{s.substr,1,0}) + ";transport=udp";
        t_relay();
        exit;
    }
    sl_send_reply("404", "Not Found");
    exit;
}
)CFG";
    // One arg call with all seven values substitutes in a single pass, so a % inside a password or
    // path is not taken for another slot.
    return QString::fromUtf8(templ).arg(QString::number(_sipPort), QString::number(_tlsPort),
                                        folder, passwords, forbidden, counters, relays);
}

// These files are copied into the folder at start in place of a generated certificate.
void KamailioServer::useCertificate(const QString &certificatePath, const QString &keyPath)
{
    _certificatePath = certificatePath;
    _keyPath = keyPath;
}

// Applied at the next config write, as min_expires and max_expires of the registrar.
void KamailioServer::setExpiryBounds(int leastSeconds, int mostSeconds)
{
    _leastExpiry = leastSeconds;
    _mostExpiry = mostSeconds;
}

void KamailioServer::keepBindings()
{
    _keepBindings = true;
}

bool KamailioServer::_prepareBindingStore()
{
    if (!_keepBindings)
        return true;
    // The tables the location store needs, from the definitions kamailio ships: the empty
    // location table and the table of schema versions.
    const QString shipped = QStringLiteral("/usr/share/kamailio/dbtext/kamailio/");
    const QDir store(_folder.filePath(QStringLiteral("db")));
    // The store folder is made before anything is copied into it.
    QDir().mkpath(store.path());
    // A start begins with no bindings (only startAgain() finds those of the run before).
    QFile::remove(store.filePath(QStringLiteral("location")));
    QFile version(store.filePath(QStringLiteral("version")));
    // QFile::copy does not overwrite, so the removal before it is needed when the folder already
    // holds a location table.
    if (!QFile::copy(shipped + QStringLiteral("location"),
                     store.filePath(QStringLiteral("location")))
        || !version.open(QIODevice::WriteOnly)) {
        _problem = QStringLiteral("cannot set up the binding store from ") + shipped;
        return false;
    }
    const QString versions = PeerProcess::readFile(shipped + QStringLiteral("version"));
    // The version table keeps the shipped file's first line and only the row whose second field is
    // "location".
    const QString header = versions.section(QLatin1Char('\n'), 0, 0);
    QString rows;
    for (const QString &line : versions.split(QLatin1Char('\n'))) {
        // "id:table:version"
        if (line.section(QLatin1Char(':'), 1, 1) == QLatin1String("location"))
            rows += line + QLatin1Char('\n');
    }
    version.write((header + QLatin1Char('\n') + rows).toUtf8());
    return true;
}

bool KamailioServer::_makeCertificate()
{
    // Given files are used as they are; openssl is then not needed.
    if (!_certificatePath.isEmpty()) {
        if (QFile::copy(_certificatePath, _folder.filePath(QStringLiteral("cert.pem")))
            && QFile::copy(_keyPath, _folder.filePath(QStringLiteral("key.pem"))))
            return true;
        _problem = QStringLiteral("cannot copy the TLS certificate ") + _certificatePath;
        return false;
    }
    const QString openssl = PeerProcess::findProgram(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        _problem = QStringLiteral("openssl is not installed (needed for the TLS test "
                                  "certificate); run scripts/setup.sh");
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(openssl,
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), _folder.filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), _folder.filePath(QStringLiteral("cert.pem")),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // Output is merged, so the problem text shows openssl's own error.
    if (!process.waitForFinished(20000) || process.exitCode() != 0) {
        _problem = QStringLiteral("openssl could not make the test certificate: ")
                + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

bool KamailioServer::start()
{
    const QString kamailio = PeerProcess::findProgram(QStringLiteral("kamailio"));
    if (kamailio.isEmpty()) {
        _problem = QStringLiteral("kamailio is not installed; run scripts/setup.sh (Debian "
                                  "packages kamailio and kamailio-tls-modules)");
        return false;
    }
    if (!_folder.isValid()) {
        _problem = QStringLiteral("no temporary folder for kamailio");
        return false;
    }
    // The certificate and store come before the launch, since the config names their files.
    if (!_makeCertificate() || !_prepareBindingStore())
        return false;
    const QString runtime = _folder.filePath(QStringLiteral("run"));
    // The runtime folder must exist before kamailio is given it with -Y.
    QDir().mkpath(runtime);
    // Each attempt chooses new ports and writes the config again.
    return PeerProcess::launchOnFreshPorts([&] { return _launch(kamailio); }, launchAttempts);
}

bool KamailioServer::startAgain()
{
    const QString kamailio = PeerProcess::findProgram(QStringLiteral("kamailio"));
    // A second start needs a stopped process and the ports of an earlier start; it keeps those
    // ports, the certificate and the stored bindings.
    if (_process || _sipPort == 0 || kamailio.isEmpty()) {
        _problem = QStringLiteral("kamailio can start again only after a start and a stop");
        return false;
    }
    // _runs is not reset here, so this run logs to the next numbered file and log() keeps the
    // earlier runs.
    return _run(kamailio, QStringLiteral("started again")) == PeerProcess::Launch::running;
}

PeerProcess::Launch KamailioServer::_launch(const QString &kamailio)
{
    _sipPort = LocalPorts::freeUdpAndTcp();
    do {
        // The TLS port is drawn again until it differs from the SIP port, since both are taken on
        // TCP.
        _tlsPort = LocalPorts::freeUdpAndTcp();
    } while (_tlsPort == _sipPort);
    // A start's log begins with it: earlier runs, and attempts that stopped at once, are gone.
    _runs = 0;
    return _run(kamailio, QStringLiteral("%1 attempts on fresh ports").arg(launchAttempts));
}

QString KamailioServer::_logName(int run) const
{
    // Run 1 (or 0) logs to kamailio.log, run 2 to kamailio-2.log, and so on.
    return run <= 1 ? QStringLiteral("kamailio.log") : QStringLiteral("kamailio-%1.log").arg(run);
}

PeerProcess::Launch KamailioServer::_run(const QString &kamailio, const QString &context)
{
    const QString configPath = _folder.filePath(QStringLiteral("kamailio.cfg"));
    QFile config(configPath);
    // The config is rewritten and truncated on each run, so settings changed since the last start
    // apply.
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || config.write(_config().toUtf8()) < 0) {
        _problem = QStringLiteral("cannot write ") + configPath;
        return PeerProcess::Launch::failed;
    }
    config.close();

    // A fresh QProcess per run; ++_runs names this run's log before kamailio writes to it.
    _process = std::make_unique<QProcess>();
    // -DD: stay in the foreground (children are still forked); -E: log to stderr; -Y, -w: own
    // runtime and working folders, so nothing is written under /var/run.
    if (!PeerProcess::start(*_process, kamailio,
                            {QStringLiteral("-f"), configPath, QStringLiteral("-DD"),
                             QStringLiteral("-E"), QStringLiteral("-Y"),
                             _folder.filePath(QStringLiteral("run")), QStringLiteral("-w"),
                             _folder.path(), QStringLiteral("-m"), QStringLiteral("64"),
                             QStringLiteral("-M"), QStringLiteral("8")},
                            _folder.path(), _logName(++_runs), _problem))
        return PeerProcess::Launch::failed;
    // Listening once kamailio itself holds its three sockets (a probe that finds a port taken
    // or answering could be meeting another program that took it first).
    const PeerProcess::Launch launched = PeerProcess::waitUntilReady(*_process, 20000, 20, [this] {
        using Protocol = PeerProcess::BoundSocket::Protocol;
        const QList<PeerProcess::BoundSocket> sockets = PeerProcess::socketsOf(*_process);
        // Ready only when all three sockets are held: UDP and TCP on the SIP port, TCP on the TLS
        // port.
        return PeerProcess::holds(sockets, Protocol::udp, _sipPort)
                && PeerProcess::holds(sockets, Protocol::tcp, _sipPort)
                && PeerProcess::holds(sockets, Protocol::tcp, _tlsPort);
    });
    if (launched == PeerProcess::Launch::running)
        return launched;
    _problem = launched == PeerProcess::Launch::stoppedAtOnce
            ? QStringLiteral("kamailio stopped at once (a port taken? SIP port %1, TLS port %2; "
                             "%3):\n")
                      .arg(_sipPort)
                      .arg(_tlsPort)
                      .arg(context)
            : QStringLiteral("kamailio did not take its ports (SIP port %1, TLS port %2) within "
                             "20 s:\n")
                      .arg(_sipPort)
                      .arg(_tlsPort);
    // The problem carries every run's log; stop() then clears _process, and the outcome goes back
    // to the caller.
    _problem += log();
    stop();
    return launched;
}

void KamailioServer::stop()
{
    // Nothing to do when no process runs, e.g. after a failed start.
    if (!_process)
        return;
    PeerProcess::stop(*_process, 5000);
    // Clearing the pointer is what lets startAgain pass its check.
    _process.reset();
}

QString KamailioServer::log() const
{
    QString text;
    // Only the runs since the last fresh launch, since _launch resets _runs.
    for (int run = 1; run <= _runs; ++run)
        text += PeerProcess::readFile(_folder.filePath(_logName(run)));
    return text;
}

QStringList KamailioServer::registersOf(const QString &user) const
{
    QStringList lines;
    // The '@' keeps user "al" from matching lines for "sip:alice@".
    const QString contact = QStringLiteral("sip:") + user + QLatin1Char('@');
    for (const QString &line : log().split(QLatin1Char('\n'))) {
        // Matches the first xlog line of each request, which holds the request URI and Contact.
        if (line.contains(QLatin1String("request REGISTER ")) && line.contains(contact))
            lines.append(line);
    }
    return lines;
}

QStringList KamailioServer::bindingsSavedOf(const QString &user) const
{
    QStringList lines;
    // Matches the count the config logs after each saved REGISTER, at the end of the line.
    static const QRegularExpression held(QStringLiteral(": ([0-9]+) binding\\(s\\) held$"));
    const QString saved = QStringLiteral("saved REGISTER of ") + user + QStringLiteral(" from ");
    for (const QString &line : log().split(QLatin1Char('\n'))) {
        if (!line.contains(saved))
            continue;
        const QRegularExpressionMatch match = held.match(line);
        // A REGISTER that left zero bindings held, such as one that removed the last, is skipped.
        if (match.hasMatch() && match.captured(1).toInt() > 0)
            lines.append(line);
    }
    return lines;
}

int KamailioServer::unregistrations(const QString &user) const
{
    // An unregistration says expires 0 in its Expires header or in the contact's parameter.
    int count = 0;
    for (const QString &line : registersOf(user)) {
        // The Expires header is logged as "expires [..]"; a line showing both forms is counted
        // once.
        if (line.contains(QLatin1String("expires=0"))
            || line.contains(QLatin1String("expires [0]")))
            ++count;
    }
    return count;
}
