#pragma once
// A screen without a terminal, for tests: the cell buffer as the screens left
// it, and the keys of a script in place of a keyboard.
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/console.hpp"

namespace platform {

class HeadlessConsole final : public ScreenConsole {
public:
    HeadlessConsole(int width = 80, int height = 25) : w_(width), h_(height) {}

    OpenResult open(int minWidth, int minHeight) override;
    void close() override { open_ = false; }
    bool keyWaiting() override { return !keys_.empty(); }
    // The next scripted character. A script that runs out is a test that
    // expected the screens to stop earlier: that throws, so no loop can wait
    // for a key that never comes.
    int readChar() override;

    // Queues one key code: a character, or an extended key (256 x scan code)
    // as a zero and the scan code.
    void press(int code);
    void press(std::initializer_list<int> codes);
    // Queues characters (code page 437) as typed.
    void type(std::string_view cp437);
    // Queues a new size of the terminal, as a window that is made larger or
    // smaller between two keys.
    void resizeTo(int width, int height);

    std::size_t keysLeft() const { return keys_.size(); }
    bool isOpen() const { return open_; }
    int opens() const { return opens_; }
    int presents() const { return presents_; }
    // The characters of a whole row.
    std::string row(int r) const { return text(1, r, width()); }

protected:
    void present() override { ++presents_; }

private:
    // A character, or (code kResize) a new size.
    struct Event {
        int code;
        int width = 0, height = 0;
    };
    static constexpr int kResize = -1;
    int w_, h_;
    std::deque<Event> keys_;
    bool open_ = false;
    int opens_ = 0;
    int presents_ = 0;
};

}  // namespace platform
