// Unit tests that also read files of the shared corpus (../shared/corpus, beside the clone)
// begin with SEALDOC_NEED_CORPUS(): without the corpus they are skipped with one line, as the
// corpus checks are, except under CI=true, where a missing corpus is a failure.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace corpusavailable {

inline bool CorpusPresent() {
    return std::filesystem::is_directory(std::string(SEALDOC_SHARED_DIR) + "/corpus");
}

inline bool InCI() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

} // namespace corpusavailable

#define SEALDOC_NEED_CORPUS()                                                                      \
    do {                                                                                           \
        if (!corpusavailable::CorpusPresent()) {                                                   \
            if (corpusavailable::InCI()) FAIL() << "the shared corpus is missing under CI";        \
            GTEST_SKIP() << "corpus checks skipped: " SEALDOC_SHARED_DIR "/corpus not found";      \
        }                                                                                          \
    } while (false)
