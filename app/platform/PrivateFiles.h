// Files only the user may read or change: the settings and the key that protects the
// remembered passwords. They are created with owner-only permissions whatever the process's
// file-creation mask, so that a permissive mask (umask 000) never leaves them open to others.
#pragma once

#include <QString>

namespace sealdoc {

// Creates `folder` and every missing folder above it with owner-only permissions (0700);
// folders that exist are left as they are. False when the folder cannot be had.
bool MakePrivateFolder(const QString& folder);

// Creates an empty `file` readable and writable by the owner alone (0600), with its folders as
// MakePrivateFolder does; an existing file is left as it is. False when it cannot be had.
bool MakePrivateFile(const QString& file);

// What a look at an existing private file or folder found.
enum class TPrivacy {
    Private,   // the user's own, changed by no one else (or not there at all)
    Tightened, // the user's own but open to others for writing: made private now
    Foreign,   // a link, or another account's: not to be trusted at all
};

// Looks at `path` without following a link; one the user owns that group or others may
// write is made owner-only (0700 for a folder, 0600 for a file).
TPrivacy CheckPrivate(const QString& path);

} // namespace sealdoc
