#include "sip/engine/linphone_tls_address_check.h"

#include <QHostAddress>
#include <QSslCertificate>

#include <algorithm>
#include <cstdint>

// The stack's hook into its certificate verification (belle-sip): called for each certificate
// of the server's chain, the root first and the server's own (depth 0) last, with the faults
// found in it, which the hook may clear.
extern "C" int belle_sip_tls_set_verify_error_cb(void *callback);

namespace LinphoneTlsAddressCheck {

namespace {

// The verification's fault "the certificate does not name the host" (mbed TLS's
// MBEDTLS_X509_BADCERT_CN_MISMATCH, which the stack passes on unchanged).
constexpr std::uint32_t nameFault = 0x04;

Scope *&current()
{
    static Scope *scope = nullptr;
    return scope;
}

// The faults of the chain's other certificates, in the verification under way.
std::uint32_t &chainFaults()
{
    static std::uint32_t faults = 0;
    return faults;
}

bool namesAddress(const QSslCertificate &certificate, const QHostAddress &address)
{
    const QList<QString> addresses =
            certificate.subjectAlternativeNames().values(QSsl::IpAddressEntry);
    return std::any_of(addresses.begin(), addresses.end(),
                       [&](const QString &text) { return QHostAddress(text) == address; });
}

int check(unsigned char *der, int length, int depth, std::uint32_t *flags)
{
    const Scope *scope = current();
    if (!scope || scope->address().isNull() || !flags)
        return 0;
    if (depth > 0) {
        chainFaults() |= *flags;
        return 0;
    }
    const std::uint32_t otherFaults = chainFaults() | (*flags & ~nameFault);
    chainFaults() = 0;
    if (!(*flags & nameFault))
        return 0;
    const QSslCertificate certificate(
            QByteArray(reinterpret_cast<const char *>(der), length > 0 ? length : 0), QSsl::Der);
    if (certificate.isNull()) {
        scope->note(Finding::unreadable);
        return 0;
    }
    if (!namesAddress(certificate, scope->address())) {
        scope->note(otherFaults == 0 ? Finding::notNamed : Finding::none);
        return 0;
    }
    *flags &= ~nameFault;
    scope->note(Finding::named);
    return 0;
}

} // namespace

void install()
{
    static const bool installed = [] {
        belle_sip_tls_set_verify_error_cb(reinterpret_cast<void *>(&check));
        return true;
    }();
    Q_UNUSED(installed);
}

Scope::Scope(const QHostAddress &address, Finding &finding)
    : _address(address), _finding(finding), _previous(current())
{
    current() = this;
}

Scope::~Scope()
{
    current() = _previous;
}

Scope *Scope::innermost()
{
    return current();
}

} // namespace LinphoneTlsAddressCheck
