/*
 * Runs the screens from a scripted queue: press(), type() and resizeTo() append events that
 * readChar() takes in order, throwing once none are left.
 */
#include "platform/headless_console.hpp"

#include <stdexcept>

namespace platform {

ScreenConsole::OpenResult HeadlessConsole::open(int minWidth, int minHeight) {
    if (w_ < minWidth || h_ < minHeight) return {Opened::TooSmall, w_, h_};
    // A repeated open leaves the screen and the count alone.
    if (!open_) {
        setSize(w_, h_);
        open_ = true;
        ++opens_;
    }
    return {Opened::Yes, w_, h_};
}

int HeadlessConsole::readChar() {
    for (;;) {
        if (keys_.empty()) throw std::runtime_error("the key script ran out while the screens waited for a key");
        Event e = keys_.front();
        keys_.pop_front();
        // A resize is applied here, between keys, and never returned.
        if (e.code != kResize) return e.code;
        w_ = e.width;
        h_ = e.height;
        if (open_) resized(w_, h_);
    }
}

void HeadlessConsole::press(int code) {
    // Extended keys arrive as two reads, zero first: 0x4800 queues 0, then 0x48.
    if (code >= 0x100) {
        keys_.push_back({0});
        keys_.push_back({code >> 8});
    } else {
        keys_.push_back({code});
    }
}

void HeadlessConsole::resizeTo(int width, int height) { keys_.push_back({kResize, width, height}); }

void HeadlessConsole::press(std::initializer_list<int> codes) {
    for (int c : codes) press(c);
}

void HeadlessConsole::type(std::string_view cp437) {
    // Unsigned, so bytes from 0x80 up don't turn negative.
    for (char c : cp437) keys_.push_back({static_cast<unsigned char>(c)});
}

}  // namespace platform
