#pragma once
// The console seam. Start-up messages go to standard output; progress texts go
// to the status line (the bottom row of the screen). Without a screen, the
// plain backend turns each status text into a plain line on standard output.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Console {
public:
    virtual ~Console() = default;
    // The attribute in which the following status texts are written.
    virtual void setTextColour(std::uint8_t attr) = 0;
    // Clears the status line and writes text at its start.
    virtual void status(std::string_view text) = 0;
    // Writes text (which carries its own line ends) to standard output.
    virtual void message(std::string_view text) = 0;
};

// No screen: plain lines on a stream, no escape codes.
class PlainConsole final : public Console {
public:
    explicit PlainConsole(std::FILE* out = stdout) : out_(out) {}
    void setTextColour(std::uint8_t) override {}
    void status(std::string_view text) override;
    void message(std::string_view text) override;

private:
    std::FILE* out_;
};

// Test backend: keeps what was shown.
class RecordingConsole final : public Console {
public:
    void setTextColour(std::uint8_t attr) override { colour = attr; }
    void status(std::string_view text) override { statuses.emplace_back(text); }
    void message(std::string_view text) override { messages += text; }

    std::uint8_t colour = 0;
    std::vector<std::string> statuses;
    std::string messages;
};

}  // namespace platform
