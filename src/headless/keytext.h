// Typing a text into the emulated keyboard from the command line, one key at
// a time, through the host-neutral key router.
#pragma once
#include <cstdint>
#include <string>

class KeyTextTyper {
public:
    explicit KeyTextTyper(std::string text);
    // Called once per frame with the machine stopped; presses or releases keys.
    void onFrame(uint64_t frame);
    bool done() const;

private:
    std::string text;
    size_t next = 0;
};
