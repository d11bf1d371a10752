#pragma once

#include "chat/services/unsettled_sends.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Where the sends the hub has not confirmed are kept between runs: "unsettled_sends.json" in
// the application data folder (owner-only, replaced whole at each change), so that a quit or a
// kill in the middle of a send loses none of them. Files are kept by their path on disk; a file
// held only as bytes is written to "unsent_files/" beside it first.
class UnsettledSendStore
{
public:
    static constexpr const char *fileName = "unsettled_sends.json";
    static constexpr const char *filesFolderName = "unsent_files";

    // The records as stored; none when nothing is (an unreadable file is moved aside, with a
    // log line, and reads as none).
    static QList<UnsettledSends::Send> load();
    // Replaces what is stored with `sends`; a failure is logged and keeps the old file.
    static void save(const QList<UnsettledSends::Send> &sends);
    // Removes the file and the kept files.
    static void clear();
    // Writes the bytes of the record's files that have no path into the files folder and
    // points them there; false, with a log line, when one cannot be written.
    static bool keepFileBytes(UnsettledSends::Send &send);
    // Removes the kept files that no record of `sends` names.
    static void sweepFiles(const QList<UnsettledSends::Send> &sends);

    // One record as stored, and back; nothing for an object that is not one.
    static QJsonObject toJson(const UnsettledSends::Send &send);
    static std::optional<UnsettledSends::Send> fromJson(const QJsonObject &json);

private:
    static QString _folder();
};
