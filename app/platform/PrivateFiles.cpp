/*
 * Creates folders and files readable by the owner alone and checks that existing ones are.
 * MakePrivateFolder creates missing parents first by recursing upward, and MakePrivateFile relies
 * on it before creating its file exclusively. CheckPrivate inspects a path without following links
 * and tightens permissions through a descriptor it has confirmed is the same file.
 */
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
    // At the root the parent equals the path itself (the parent of "/" is "/"), which ends the
    // recursion.
    if (parent != absolute && !MakePrivateFolder(parent)) return false;
    // EEXIST is accepted since another process may make the folder meanwhile; IsFolder then
    // rejects a non-folder of that name.
    if (::mkdir(path.constData(), S_IRWXU) != 0 && errno != EEXIST) return false;
    return IsFolder(path);
}

TPrivacy CheckPrivate(const QString& path) {
    const QByteArray name = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat info {};
    // A path that cannot be looked at, a missing one included, counts as Private.
    if (::lstat(name.constData(), &info) != 0) return TPrivacy::Private;
    if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) return TPrivacy::Foreign;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0) return TPrivacy::Private;
    // Changed through a descriptor of the very file looked at, never through a link put in
    // its place meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return TPrivacy::Foreign;
    struct stat opened {};
    const bool same =
        ::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino;
    const bool made =
        same && ::fchmod(fd, S_ISDIR(opened.st_mode) ? S_IRWXU : S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return made ? TPrivacy::Tightened : TPrivacy::Foreign;
}

bool MakePrivateFile(const QString& file) {
    const QFileInfo info(file);
    if (!MakePrivateFolder(info.absolutePath())) return false;
    const QByteArray path = QFile::encodeName(info.absoluteFilePath());
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    // An existing file counts as success and is left as it is.
    if (fd < 0) return errno == EEXIST;
    ::close(fd);
    return true;
}

} // namespace sealdoc
