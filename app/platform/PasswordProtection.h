// Protection of the two remembered passwords. A password is stored only in a protected form:
// AES-256 in CBC mode under a random per-user key, followed by an HMAC-SHA-256 integrity check
// under a second key, both kept in a key file that only the user can read. The protected form
// begins with a marker, so that a value stored by hand (or by an earlier version) is told apart
// and read as the plain text it is.
#pragma once

#include <QString>

namespace sealdoc {

class TPasswordProtection {
public:
    // The marker that opens every protected value.
    static constexpr const char* Marker = "docseal-protected:1:";

    // `keyFile` holds the per-user key; it is created on first use.
    explicit TPasswordProtection(QString keyFile);

    // The protected form of `password`. Empty when no key can be had (the key file cannot be
    // created or read), so that a password is then not remembered rather than kept in clear.
    // An empty password gives an empty value.
    QString Protect(const QString& password) const;

    // The password a stored value holds: a protected value is decrypted after its integrity
    // check; a value without the marker is the password as it stands. A protected value that
    // fails the check, or cannot be decrypted with the user's key, gives an empty text.
    QString Unprotect(const QString& stored) const;

    static bool IsProtected(const QString& stored);

    const QString& KeyFile() const { return FKeyFile; }

private:
    QString FKeyFile;
};

} // namespace sealdoc
