// The SIP account record: SipAccount::fromJson takes any stored or received object. It either
// answers an account or refuses with SipAccountFormatError; the account written and read
// again is the same account, and its derived values keep their promises. A list of objects is
// also sorted for display.

#include "support/fuzz_input.h"

#include "sip/accounts/sip_account.h"
#include "sip/sip_account_format_error.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using FuzzInput::require;

// Gives the account's written JSON as text; it serves only as the detail of failure reports, so a
// failed property shows the account as it was written.
QString textOf(const SipAccount &account)
{
    return QString::fromUtf8(account.toJson().toJson());
}

void checkAccount(const SipAccount &account)
{
    // The round trip goes through bytes and QJsonDocument::fromJson, so it checks the form as
    // stored, not only the in-memory object.
    const QByteArray written = account.toJson().toJson();
    SipAccount again;
    try {
        again = SipAccount::fromJson(QJsonDocument::fromJson(written).object());
    } catch (const SipAccountFormatError &error) {
        // require aborts the run, so the default-constructed account is never compared after a
        // failed read.
        require(false, "a written account can be read", error.message());
    }
    require(again == account, "an account written and read again is the same",
            QString::fromUtf8(written) + QStringLiteral("\n") + textOf(again));
    // Writing the account read back must give byte-identical output, so the written form is fixed
    // after one round trip.
    require(again.toJson().toJson() == written, "the written form is stable", textOf(again));

    require(!account.codecs().isEmpty(), "an account has codecs");
    for (const QString &codec : account.codecs())
        require(isSupportedAudioCodecId(codec), "every codec is a supported one", codec);
    require(!account.authUsername().contains(QLatin1Char('@')), "the user name has no @",
            account.authUsername());
    require(!account.serverHost().contains(QLatin1Char(':')), "the host has no port",
            account.serverHost());
    // The effective port comes from the explicit one when present: an explicit 5080 makes it 5080;
    // without one it is whatever defaultSipPortForTransport gives for the account's transport.
    const int port = account.serverPortEffective();
    const std::optional<int> explicitPort = account.serverPortExplicit();
    require(explicitPort ? port == *explicitPort
                         : port == defaultSipPortForTransport(account.transport()),
            "the effective port is the explicit one, else the transport's");
}

// Organisation accounts first, then label (lower-cased), then id.
bool displayedBefore(const SipAccount &a, const SipAccount &b)
{
    const bool aOrg = a.origin() == AccountOrigin::org;
    const bool bOrg = b.origin() == AccountOrigin::org;
    // When exactly one of the two is an organisation account, that one comes first.
    if (aOrg != bOrg)
        return aOrg;
    // Labels are lower-cased because QString::compare is case-sensitive here: "Bob" and "alice"
    // compare as "bob" and "alice", so alice comes first, where the raw texts would put "Bob"
    // first ('B' sorts before 'a').
    const int byLabel = QString::compare(a.label().toLower(), b.label().toLower());
    if (byLabel != 0)
        return byLabel < 0;
    // The id breaks label ties; equal ids answer false, so neither account must precede the other.
    return QString::compare(a.id(), b.id()) < 0;
}

void checkSorted(const QList<SipAccount> &accounts)
{
    const QList<SipAccount> sorted = sortAccountsForDisplay(accounts);
    require(sorted.size() == accounts.size(), "sorting keeps every account");
    // Counting each account on both sides also checks multiplicity, so a duplicate in the input
    // must survive sorting.
    for (const SipAccount &account : accounts)
        require(sorted.count(account) == accounts.count(account), "sorting keeps every account");
    // Each neighbour pair is checked only as "not out of order", so equal neighbours pass.
    for (qsizetype i = 1; i < sorted.size(); ++i)
        require(!displayedBefore(sorted.at(i), sorted.at(i - 1)), "sorted for display",
                textOf(sorted.at(i - 1)) + QStringLiteral("\n") + textOf(sorted.at(i)));
    require(sortAccountsForDisplay(sorted) == sorted, "sorting a sorted list changes nothing");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is one account object or an array of them; any other document leaves the list
    // empty, and the sort check still runs on it.
    const QJsonDocument document = QJsonDocument::fromJson(FuzzInput::bytes(data, size));
    QJsonArray objects;
    if (document.isObject())
        objects.append(document.object());
    else if (document.isArray())
        objects = document.array();
    QList<SipAccount> accounts;
    for (const QJsonValue &element : objects) {
        // Array elements that are not objects are skipped, not refused.
        if (!element.isObject())
            continue;
        try {
            accounts.append(SipAccount::fromJson(element.toObject()));
        } catch (const SipAccountFormatError &error) {
            require(!error.message().isEmpty(), "a refusal says why");
        }
    }
    for (const SipAccount &account : accounts)
        checkAccount(account);
    checkSorted(accounts);
    return 0;
}
