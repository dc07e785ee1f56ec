// Conversions between the window's texts and the batch engine's: file names as the engine's
// byte paths, the engine's UTF-8 messages, and the trimming of user texts.
#pragma once

#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace sealdoc {

// A file name as the engine takes it: UTF-8 on every system (QFile::encodeName would give the
// ANSI code page on Windows; on Linux the two are the same bytes).
inline std::string ToCorePath(const QString& path) {
    return path.toUtf8().toStdString();
}
inline QString FromCorePath(const std::string& path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}
// A message of the engine.
inline QString FromCoreText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text without its leading and trailing characters up to U+0020.
QString TrimmedText(const QString& text);

} // namespace sealdoc
