// The per-user store of the desktop program's choices: string values under the key
// "Software\DOCSEAL". Here the values live in the user's configuration folder
// (Software/DOCSEAL.conf); the two remembered passwords are kept only in protected form, under
// a key file beside it.
#pragma once

#include "app/platform/PasswordProtection.h"

#include <QString>

namespace sealdoc {

class TSettingsStore {
public:
    TSettingsStore();

    // Stores `text` under `name`. A store that cannot be written is ignored: nothing is
    // reported.
    void Write(const QString& name, const QString& text);
    // The stored text; empty when the value or the store is missing.
    QString Read(const QString& name) const;

    // The remembered passwords: written in protected form, read back in clear. A stored value
    // that is not in protected form reads as it stands (PlainValue); one that can no longer be
    // read says so (Unreadable) instead of reading as an empty password.
    void WritePassword(const QString& name, const QString& password);
    TUnprotected ReadPassword(const QString& name) const;

    // Where the values live.
    QString FileName() const;
    const TPasswordProtection& Protection() const { return FProtection; }

private:
    TPasswordProtection FProtection;
};

} // namespace sealdoc
