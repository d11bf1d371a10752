/*
 * Makes a test CA and CA-signed server certificates by running openssl in a given folder. Each
 * step returns an empty string on success, or the failed command with its output, so a caller can
 * stop at the first non-empty answer.
 */
#include "support/test_certificates.h"

#include "support/peer_process.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// Runs openssl with the arguments in the folder; its output on failure.
QString openssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // Merging the channels means the failure text carries openssl's error output as well as its
    // normal output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(PeerProcess::findProgram("openssl"), arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return "openssl " + arguments.join(' ') + ": " + QString::fromUtf8(process.readAll());
    return QString();
}

} // namespace

namespace TestCertificates {

QString makeCa(const QString &folder, const QString &name)
{
    // A self-signed CA with an unencrypted P-256 key, valid for two days, limited to signing
    // certificates and revocation lists.
    return openssl(folder,
                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", name + "-key.pem", "-out", name + ".pem", "-days", "2",
                    "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

QString issue(const QString &folder, const QString &name, const QString &names, const QString &ca)
{
    // Written first because the signing step reads the subject alternative names and serverAuth
    // usage from it through -extfile.
    QFile extensions(folder + "/" + name + ".ext");
    if (!extensions.open(QIODevice::WriteOnly))
        return "cannot write " + extensions.fileName();
    extensions.write(("subjectAltName=" + names + "\nextendedKeyUsage=serverAuth\n").toUtf8());
    extensions.close();
    QString problem =
            openssl(folder,
                    {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", name + "-key.pem", "-out", name + ".csr", "-subj",
                     "/CN=Tamsel test server"});
    // Signing runs only after the key and request were made; -CAcreateserial creates the CA's
    // serial file when it is missing.
    if (problem.isEmpty())
        problem = openssl(folder,
                          {"x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey",
                           ca + "-key.pem", "-CAcreateserial", "-days", "2", "-extfile",
                           name + ".ext", "-out", name + "-leaf.pem"});
    if (!problem.isEmpty())
        return problem;
    // The chain is the leaf followed by the CA: issue(dir, "server", names, "ca") writes
    // server.pem as server-leaf.pem plus ca.pem.
    QFile chain(folder + "/" + name + ".pem");
    QFile leaf(folder + "/" + name + "-leaf.pem");
    QFile issuer(folder + "/" + ca + ".pem");
    if (!chain.open(QIODevice::WriteOnly) || !leaf.open(QIODevice::ReadOnly)
        || !issuer.open(QIODevice::ReadOnly))
        return "cannot write the chain of " + name;
    chain.write(leaf.readAll() + issuer.readAll());
    return QString();
}

} // namespace TestCertificates
