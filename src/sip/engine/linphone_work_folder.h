#pragma once

#include <QString>
#include <QStringList>

// Where the engine keeps the stack's files while it runs (the configuration it hands the stack,
// the silent file it plays and the audio it records without a sound card): one folder per
// engine session, owner-only, in the user's runtime folder (XDG_RUNTIME_DIR: private to the
// user and emptied when the user's session ends), or in the temporary folder when there is no
// usable runtime folder. The folder is named after the process ("tamsel-sip-<pid>-XXXXXX"), so
// that a later start can tell the folders of processes that ended without removing theirs (a
// kill, a crash, a power cut) and remove them.
namespace LinphoneWorkFolder {

// The template of a new folder of this process, for QTemporaryDir.
QString newFolderTemplate();

// Removes the engine folders of this user whose process no longer runs, from the runtime and
// the temporary folder; answers the folders removed. Folders of other users, entries that are
// no plain folder, and folders of running processes stay.
QStringList removeLeftovers();

} // namespace LinphoneWorkFolder
