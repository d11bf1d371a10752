#pragma once

#include <QHostAddress>

// The stack checks a server certificate's names against the host it connects to and knows only
// DNS names: a server addressed by its IP address is refused even when its certificate names
// that address (an IP address subject alternative name) and comes from a trusted CA. This check
// fills that gap. While a line drives its core it names the address it expects (a Scope); the
// stack's certificate verification calls back here, and when the server certificate's name is
// its only fault and the certificate carries the expected address among its IP subject
// alternative names, the name fault is lifted. Trust, dates and signatures are never touched,
// nor the name check of a server given by host name.
namespace LinphoneTlsAddressCheck {

// What the last check found for a line.
enum class Finding {
    none,
    // The certificate names the address: accepted.
    named,
    // Valid otherwise, but the certificate names other hosts only.
    notNamed,
    // The certificate could not be read here.
    unreadable,
};

// Hands the check to the stack; once per process, before the first core.
void install();

// The address the certificates checked meanwhile must name, and where the finding goes. A null
// address (a server given by host name) checks nothing.
class Scope
{
public:
    Scope(const QHostAddress &address, Finding &finding);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    // The scope in effect, if any.
    static Scope *innermost();
    const QHostAddress &address() const { return _address; }
    void note(Finding finding) const { _finding = finding; }

private:
    QHostAddress _address;
    Finding &_finding;
    Scope *_previous;
};

} // namespace LinphoneTlsAddressCheck
