// What sealdoc-cli says about the encryption levels, made from the level table: the --level
// part of the help, the refusal of an unknown level, and the advice on passwords and RC4.
#pragma once

#include "core/EncryptionLevels.h"

#include <string>

namespace sealdoc::cli {

// The help of --level: each offered level, strongest first, with its description, and the
// levels that store passwords as 8-bit text.
std::string LevelHelp();

// "--level must be rc4-40, rc4-128, aes-128 or aes-256 (the default)".
std::string UnknownLevelMessage();

// " 256-bit AES is --level aes-256, the default.": where a password of any character goes.
std::string AnyCharacterLevelAdvice();

// The warning of a run at an RC4 level; empty at the others.
std::string WeakLevelWarning(TEncryptionLevel level);

} // namespace sealdoc::cli
