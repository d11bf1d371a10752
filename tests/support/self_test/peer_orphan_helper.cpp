// A test process that starts a peer through PeerProcess and then waits to be killed: prints
// "group <number>" once the peer runs, and stops nothing itself.
//
//   peer_orphan_helper <folder> <shell command of the peer>

#include "support/peer_process.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: peer_orphan_helper <folder> <command>\n");
        return 2;
    }
    auto *peer = new QProcess; // never stopped nor destroyed: that is the point
    QString problem;
    if (!PeerProcess::start(*peer, QStringLiteral("sh"),
                            {QStringLiteral("-c"), QString::fromLocal8Bit(argv[2])},
                            QString::fromLocal8Bit(argv[1]), QStringLiteral("peer.log"), problem)) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    std::printf("group %lld\n", static_cast<long long>(PeerProcess::processGroup(*peer)));
    std::fflush(stdout);
    for (;;)
        ::pause();
}
