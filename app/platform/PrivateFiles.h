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

} // namespace sealdoc
