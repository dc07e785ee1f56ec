#include "platform/PasswordProtection.h"

#include "VellixSupport.h"
#include "platform/PrivateFiles.h"
#include "util/SecureWipe.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace sealdoc {

namespace {

using TBytes = std::string;
using TBytesView = std::string_view;

constexpr std::size_t CipherKeySize = 32; // AES-256
constexpr std::size_t MacKeySize = 32;
constexpr std::size_t KeyFileSize = CipherKeySize + MacKeySize;
constexpr std::size_t MacSize = 32; // SHA-256

// The two keys of the key file; wiped when they go out of scope.
struct TKeys {
    TBytes Cipher;
    TBytes Mac;
    ~TKeys() {
        WipeBytes(Cipher.data(), Cipher.size());
        WipeBytes(Mac.data(), Mac.size());
    }
};

// HMAC (RFC 2104) over SHA-256.
TBytes HmacSha256(TBytesView key, TBytesView message) {
    QMessageAuthenticationCode code(QCryptographicHash::Sha256,
                                    QByteArray(key.data(), static_cast<qsizetype>(key.size())));
    code.addData(message.data(), static_cast<qsizetype>(message.size()));
    const QByteArray mac = code.result();
    return TBytes(mac.constData(), static_cast<std::size_t>(mac.size()));
}

// `count` bytes from the operating system's random source.
TBytes RandomBytes(std::size_t count) {
    TBytes bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::system()->generate() & 0xFF);
    return bytes;
}

// Compares in a time that does not depend on where the texts differ.
bool SameBytes(TBytesView a, TBytesView b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Reads the key file when it is a regular file of the user's own, readable by nobody else,
// and of the right size.
bool ReadKeyFile(const QByteArray& path, TKeys& keys) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
                  (info.st_mode & 077) == 0 && info.st_size == static_cast<off_t>(KeyFileSize);
    TBytes bytes(KeyFileSize, '\0');
    if (usable) {
        std::size_t done = 0;
        while (done < KeyFileSize) {
            const ssize_t got = ::read(fd, bytes.data() + done, KeyFileSize - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        usable = done == KeyFileSize;
    }
    ::close(fd);
    if (usable) {
        keys.Cipher = bytes.substr(0, CipherKeySize);
        keys.Mac = bytes.substr(CipherKeySize);
    }
    WipeBytes(bytes.data(), bytes.size());
    return usable;
}

// Makes a new key file with fresh random keys, readable by the user alone. The file is written
// under a temporary name and then linked to its own name, which fails when that name exists:
// no process ever reads a half-written key, and a key file made meanwhile by another process
// is never replaced, so that two processes creating it at once both end up with the winner's
// key (the caller reads the file back). Only a key file that is no secret (others can read
// it, it is no file of the user's, or it has the wrong size) is replaced.
bool CreateKeyFile(const QString& file) {
    const QFileInfo info(file);
    if (!MakePrivateFolder(info.absolutePath())) return false;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    const TBytes tag = RandomBytes(8);
    const QByteArray temporary = path + ".new." + QByteArray::number(::getpid()) + "." +
                                 QByteArray(tag.data(), static_cast<qsizetype>(tag.size())).toHex();
    const int fd = ::open(temporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    TBytes bytes = RandomBytes(KeyFileSize);
    bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    std::size_t done = 0;
    while (written && done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0)
            written = false;
        else
            done += static_cast<std::size_t>(put);
    }
    written = written && ::fsync(fd) == 0;
    WipeBytes(bytes.data(), bytes.size());
    ::close(fd);
    if (written && ::link(temporary.constData(), path.constData()) != 0) {
        TKeys existing;
        if (errno != EEXIST)
            written = false;
        else if (!ReadKeyFile(path, existing))
            written = ::rename(temporary.constData(), path.constData()) == 0;
    }
    ::unlink(temporary.constData());
    return written;
}

bool LoadKeys(const QString& file, bool create, TKeys& keys) {
    const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    if (ReadKeyFile(path, keys)) return true;
    if (!create || !CreateKeyFile(file)) return false;
    return ReadKeyFile(path, keys);
}

} // namespace

TPasswordProtection::TPasswordProtection(QString keyFile) : FKeyFile(std::move(keyFile)) {}

bool TPasswordProtection::IsProtected(const QString& stored) {
    return stored.startsWith(QLatin1String(Marker));
}

QString TPasswordProtection::Protect(const QString& password) const {
    if (password.isEmpty()) return {};
    TKeys keys;
    if (!LoadKeys(FKeyFile, true, keys)) return {};
    QByteArray utf8 = password.toUtf8();
    const TBytes sealed =
        vellix::SealWithAes256(keys.Cipher, TBytesView(utf8.constData(), utf8.size()));
    WipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
    if (sealed.empty()) return {};
    // The check covers the marker too, so that a value cannot be moved to another format.
    const TBytes mac = HmacSha256(keys.Mac, std::string(Marker) + sealed);
    const TBytes whole = sealed + mac;
    return QLatin1String(Marker) +
           QString::fromLatin1(
               QByteArray(whole.data(), static_cast<qsizetype>(whole.size())).toBase64());
}

TUnprotected TPasswordProtection::Unprotect(const QString& stored) const {
    if (stored.isEmpty()) return {};
    if (!IsProtected(stored)) return {TUnprotectStatus::PlainValue, stored};
    const TUnprotected unreadable{TUnprotectStatus::Unreadable, QString()};
    const QByteArray encoded =
        stored.mid(static_cast<qsizetype>(std::char_traits<char>::length(Marker))).toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return unreadable;
    const QByteArray& bytes = decoded.decoded;
    const TBytes whole(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // At least an initialisation vector and one block, then the check.
    if (whole.size() < vellix::ShortestAes256Seal + MacSize) return unreadable;
    const TBytesView sealed = TBytesView(whole).substr(0, whole.size() - MacSize);
    const TBytesView mac = TBytesView(whole).substr(whole.size() - MacSize);
    TKeys keys;
    if (!LoadKeys(FKeyFile, false, keys)) return unreadable;
    if (!SameBytes(HmacSha256(keys.Mac, std::string(Marker) + std::string(sealed)), mac))
        return unreadable;
    TBytes plain = vellix::OpenAes256Seal(keys.Cipher, sealed);
    // Protect never stores an empty password: a value that decrypts to nothing is no password.
    if (plain.empty()) return unreadable;
    TUnprotected result{TUnprotectStatus::Ok,
                        QString::fromUtf8(plain.data(), static_cast<qsizetype>(plain.size()))};
    WipeBytes(plain.data(), plain.size());
    return result;
}

} // namespace sealdoc
