// Typing a text into the emulated keyboard from the command line, one key at
// a time, through the host-neutral key router.
#pragma once
#include <cstdint>
#include <string>

class KeyTextTyper {
  public:
    // Letters, space and Return ("\r", "\n" or the two characters \r) go as
    // keys, every other character as the character a host key produced.
    explicit KeyTextTyper(std::string text);
    // Called once per frame with the machine stopped; presses or releases keys.
    void onFrame(uint64_t frame);
    bool done() const;

    // Let go in the next frame, the next key a frame later, as fast as a
    // typist: the keyboard holds each key and gap for the scan itself.
    static constexpr uint64_t kHoldFrames = 1;
    static constexpr uint64_t kGapFrames = 1;

  private:
    std::string text;
    size_t next = 0;
    bool keyHeld = false;
    bool started = false;
    uint64_t changedAt = 0; // frame of the last press or release
    uint32_t heldKey = 0;
    uint8_t heldScanCode = 0;
};
