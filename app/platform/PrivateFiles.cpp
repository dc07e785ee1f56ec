#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sealdoc {

namespace {

bool IsFolder(const QByteArray& path) {
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

bool MakePrivateFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QByteArray path = QFile::encodeName(absolute);
    if (IsFolder(path)) return true;
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !MakePrivateFolder(parent)) return false;
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST) return false;
    return IsFolder(path);
}

bool MakePrivateFile(const QString& file) {
    const QFileInfo info(file);
    if (!MakePrivateFolder(info.absolutePath())) return false;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return true;
}

} // namespace sealdoc
