// Conversions between the window's texts and the batch engine's: file names as the engine's
// byte paths, the engine's UTF-8 messages, and the trimming of user texts.
#pragma once

#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace sealdoc {

// A file name as the engine takes it (the file system's bytes).
inline std::string ToCorePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}
inline QString FromCorePath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
// A message of the engine.
inline QString FromCoreText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The text without its leading and trailing characters up to U+0020.
QString TrimmedText(const QString& text);

} // namespace sealdoc
