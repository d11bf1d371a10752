/*
 * Keeps the app-wide registration picture in one function-local static Picture, which every static
 * reader and writer of SipRegistrationStatus touches directly. The primary account's endpoint,
 * state and reason change through setState, setFailReason, setActive and updateActive. The
 * organisation extension changes through updateOrg, clearOrg and refreshOrgPresenceIfNeeded, where
 * orgEvaluated decides whether a presumed status may still overwrite the stored one. summary()
 * renders the whole picture, using describe() of each endpoint and the enum name tables, and logs
 * what it read.
 */
#include "sip/accounts/sip_registration_status.h"

#include "sip/accounts/registration_rules.h"
#include "sip/accounts/sip_account.h"
#include "utils/debug_logger.h"

#include <QStringList>

namespace {

// The field initialisers are the start state that resetForTest restores; notProvisioned with
// orgEvaluated false and no endpoint is the unevaluated organisation state.
struct Picture
{
    RegistrationState state = RegistrationState::none;
    QString failReason;
    std::optional<SipEndpointInfo> active;
    OrgEndpointStatus orgStatus = OrgEndpointStatus::notProvisioned;
    std::optional<SipEndpointInfo> orgEndpoint;
    bool orgEvaluated = false;
};

Picture &picture()
{
    // Created on first use, so no static initialisation order across files matters.
    static Picture held;
    return held;
}

void log(const QString &message)
{
    DebugLogger::instance().log(QStringLiteral("[org-status] ") + message);
}

std::optional<SipEndpointInfo> endpointOf(const std::optional<SipAccount> &account)
{
    if (!account)
        return std::nullopt;
    return SipEndpointInfo::fromAccount(*account);
}

QString withReason(const Picture &p)
{
    // The bare value name ("registered"), not the text form with the enum's name.
    QString text = registrationStateNames.nameOf(p.state);
    // Example: a state named N with reason "timeout" gives "N (timeout)"; an empty reason adds
    // nothing.
    if (!p.failReason.isEmpty())
        text += QStringLiteral(" (") + p.failReason + QStringLiteral(")");
    return text;
}

QString orgStatusText(const Picture &p)
{
    // Only activeItself reuses the primary state and reason, since the extension is then the
    // active account; the others have fixed texts, and notProvisioned gives an empty text that
    // summary never prints because that status takes the placeholder branch.
    switch (p.orgStatus) {
    case OrgEndpointStatus::activeItself:
        return withReason(p) + QStringLiteral("（アクティブSIPアカウントと同一）");
    case OrgEndpointStatus::dualRegistered:
        return QStringLiteral("registered（ルーム通話用に併存登録 #942）");
    case OrgEndpointStatus::onDemand:
        return QStringLiteral(
                "on-demand（ルーム会議参加時のみ登録・着信は push 起床 #2275/#1638）");
    case OrgEndpointStatus::notRegistered:
        return QStringLiteral("未登録（ルーム通話用の併存登録ができていません）");
    case OrgEndpointStatus::provisionedStateUnknown:
        return QStringLiteral("登録状態は未評価（起動直後 / CallKit 応答処理中のため未確認）");
    case OrgEndpointStatus::notProvisioned:
        break;
    }
    return QString();
}

} // namespace

RegistrationState SipRegistrationStatus::state()
{
    return picture().state;
}
QString SipRegistrationStatus::failReason()
{
    return picture().failReason;
}
std::optional<SipEndpointInfo> SipRegistrationStatus::active()
{
    return picture().active;
}
OrgEndpointStatus SipRegistrationStatus::orgStatus()
{
    return picture().orgStatus;
}
std::optional<SipEndpointInfo> SipRegistrationStatus::orgEndpoint()
{
    return picture().orgEndpoint;
}
bool SipRegistrationStatus::orgEvaluated()
{
    return picture().orgEvaluated;
}

void SipRegistrationStatus::setState(RegistrationState state)
{
    picture().state = state;
}
void SipRegistrationStatus::setFailReason(const QString &reason)
{
    picture().failReason = reason;
}
void SipRegistrationStatus::setActive(const std::optional<SipEndpointInfo> &active)
{
    picture().active = active;
}

void SipRegistrationStatus::updateActive(const std::optional<SipAccount> &account,
                                         std::optional<RegistrationState> state,
                                         const std::optional<QString> &failReason)
{
    Picture &p = picture();
    // A nullopt argument leaves its field as is; an empty reason text does clear the reason, but
    // the active endpoint can only be removed through setActive.
    if (account)
        p.active = SipEndpointInfo::fromAccount(*account);
    if (state)
        p.state = *state;
    if (failReason)
        p.failReason = *failReason;
}

void SipRegistrationStatus::updateOrg(const std::optional<SipAccount> &account,
                                      OrgEndpointStatus status)
{
    Picture &p = picture();
    // Replaced even with none, so a status stored without an account leaves no endpoint, and
    // summary then prints the placeholder line.
    p.orgEndpoint = endpointOf(account);
    p.orgStatus = status;
    // From here on refreshOrgPresenceIfNeeded returns early, so a presumed status cannot replace
    // this one until clearOrg.
    p.orgEvaluated = true;
    log(QStringLiteral("updateOrg (real eval): status=") + orgEndpointStatusName(status)
        + QStringLiteral(" account=") + (account ? account->label() : QStringLiteral("none")));
}

void SipRegistrationStatus::clearOrg()
{
    Picture &p = picture();
    p.orgEndpoint.reset();
    p.orgStatus = OrgEndpointStatus::notProvisioned;
    p.orgEvaluated = false;
    log(QStringLiteral("clearOrg: reset to unevaluated (notProvisioned)"));
}

void SipRegistrationStatus::refreshOrgPresenceIfNeeded(const QList<SipAccount> &accounts)
{
    Picture &p = picture();
    // Once updateOrg has run, its result wins over anything presumed from the account list.
    if (p.orgEvaluated) {
        log(QStringLiteral("presence refresh: skip (already real-evaluated, status=")
            + orgEndpointStatusName(p.orgStatus) + QStringLiteral(")"));
        return;
    }
    const std::optional<SipAccount> extension = selectHubOrgAccount(accounts);
    p.orgEndpoint = endpointOf(extension);
    // The list shows only that an extension exists, not whether it registered, hence
    // provisionedStateUnknown; orgEvaluated stays false, so later calls presume again.
    p.orgStatus = extension ? OrgEndpointStatus::provisionedStateUnknown
                            : OrgEndpointStatus::notProvisioned;
    log(QStringLiteral("presence refresh (not yet real-evaluated): org=%1 among %2 accounts → "
                       "status=%3")
                .arg(extension ? extension->label() : QStringLiteral("none"),
                     QString::number(accounts.size()), orgEndpointStatusName(p.orgStatus)));
}

QString SipRegistrationStatus::summary()
{
    const Picture &p = picture();
    // Logs the values the report is built from before any formatting.
    log(QStringLiteral("summary: active=%1 state=%2 org=%3 orgEvaluated=%4")
                .arg(p.active ? p.active->label : QStringLiteral("none"),
                     registrationStateNames.nameOf(p.state), orgEndpointStatusName(p.orgStatus),
                     p.orgEvaluated ? QStringLiteral("true") : QStringLiteral("false")));

    QStringList lines;
    lines << QStringLiteral("=== SIP REGISTER ステータス (アプリ視点, #995/#1020) ===")
          << QStringLiteral("[アクティブSIPアカウント（SIPアカウント画面で選択中）]");
    if (p.active) {
        lines << p.active->describe() << QStringLiteral("  登録状態: ") + withReason(p);
    } else {
        lines << QStringLiteral(
                "  (未選択 — SIPアカウント画面でアクティブにした SIP アカウントがありません)");
    }
    lines << QStringLiteral("[Tamsel SIPアカウント（ルーム通話の発信に使用）]");
    // Both checks are needed: updateOrg can store a status with no account, and a notProvisioned
    // status with a leftover endpoint also takes the placeholder.
    if (p.orgStatus != OrgEndpointStatus::notProvisioned && p.orgEndpoint) {
        lines << p.orgEndpoint->describe() << QStringLiteral("  登録状態: ") + orgStatusText(p);
    } else {
        lines << QStringLiteral(
                "  (この端末に Tamsel SIPアカウントがありません — 再同期 / backfill が必要)");
    }
    return lines.join(QLatin1Char('\n'));
}

void SipRegistrationStatus::resetForTest()
{
    // Assigning a fresh Picture restores every field at once, orgEvaluated included.
    picture() = Picture{};
}
