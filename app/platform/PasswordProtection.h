// Protection of the two remembered passwords. A password is stored only in a protected form:
// AES-256 in CBC mode under a random per-user key, followed by an HMAC-SHA-256 integrity check
// under a second key, both kept in a key file that only the user can read. The protected form
// begins with a marker, so that a value stored by hand (or by an earlier version) is told apart
// and read as the plain text it is.
#pragma once

#include <QString>

namespace sealdoc {

// How a stored value was read.
enum class TUnprotectStatus {
    Ok,         // a protected value that passed its check, or no value at all
    PlainValue, // a value without the marker, taken as the password as it stands
    Unreadable, // a protected value that fails its check or that the user's key cannot open
};

// What a stored value holds: the password, empty when the value is Unreadable. An Unreadable
// value is no empty password: the password it held is lost, and the caller says so.
struct TUnprotected {
    TUnprotectStatus Status = TUnprotectStatus::Ok;
    QString Password;
};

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
    // check; a value without the marker is the password as it stands (PlainValue). A protected
    // value that is damaged, fails the check, or finds no key file to be read with is
    // Unreadable.
    TUnprotected Unprotect(const QString& stored) const;

    static bool IsProtected(const QString& stored);

    const QString& KeyFile() const { return FKeyFile; }

private:
    QString FKeyFile;
};

} // namespace sealdoc
