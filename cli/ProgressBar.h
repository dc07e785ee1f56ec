// The progress bar of sealdoc-cli on standard error: files done, files total, current file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sealdoc::cli {

class TProgressBar {
public:
    // Draws only when enabled (standard error is a terminal and -q was not given).
    TProgressBar(bool enabled, std::size_t total);
    ~TProgressBar();
    TProgressBar(const TProgressBar&) = delete;
    TProgressBar& operator=(const TProgressBar&) = delete;

    void Started(std::string_view source);
    void Finished();
    // Writes a whole line on standard error, above the bar.
    void Message(std::string_view line);
    // Removes the bar from the terminal.
    void Close();

private:
    void Draw();
    void Erase();

    bool FEnabled;
    bool FDrawn = false;
    std::size_t FTotal;
    std::size_t FDone = 0;
    std::string FCurrent;
};

} // namespace sealdoc::cli
