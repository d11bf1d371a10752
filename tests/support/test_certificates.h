#pragma once

#include <QString>

// Certificates from a CA of a test's own, made with openssl in a folder the test holds: for a
// server (kamailio) that the engine checks against the system's certificate store, into which
// the test puts the CA (see with_private_ca_store.sh). Each answers the problem, empty when it
// worked.
namespace TestCertificates {

// A CA in the folder: <name>.pem and <name>-key.pem.
QString makeCa(const QString &folder, const QString &name);

// A server certificate with these subject alternative names ("IP:127.0.0.1", "DNS:localhost"),
// issued by the CA: <name>.pem (the certificate, then the CA's) and <name>-key.pem.
QString issue(const QString &folder, const QString &name, const QString &names, const QString &ca);

} // namespace TestCertificates
