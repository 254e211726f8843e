/*
 * Plays through the DirectSound stream and the machine's sound output with a sound server running
 * and with none, then tries the lock, copy and unlock of one block on a scripted buffer in memory.
 * An environment variable picks which of the first two tests runs; the other is skipped, and so
 * are both when the variable is unset. The tests on the scripted buffer need no device and run
 * either way.
 */
#include "host/presenter.h"
#include "sound/soundout.h"
#include "win32_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The test script says whether a sound server is running for this process.
bool soundServerIs(const char* state) {
    const char* value = std::getenv("ORVANEL_SOUND_SERVER");
    return value && std::strcmp(value, state) == 0;
}
} // namespace

TEST(DirectSound, StreamPlaysItsRingAgainstTheSoundServer) {
    if (!soundServerIs("running")) GTEST_SKIP() << "no sound server for this run";
    DirectSoundStream stream;
    ASSERT_TRUE(stream.open(mainWindow(), kSoundRingBytes));
    EXPECT_NE(stream.primaryBuffer, nullptr);
    ASSERT_NE(stream.streamBuffer, nullptr);
    DSBCAPS caps = {};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(stream.streamBuffer->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, kSoundRingBytes);

    uint32_t cursor = 99999;
    ASSERT_TRUE(stream.playCursor(cursor));
    EXPECT_LT(cursor, kSoundRingBytes);
    // A block at the last slot of the ring.
    const std::vector<uint8_t> silence(kSoundBlockBytes);
    EXPECT_TRUE(stream.write(7 * kSoundBlockBytes, silence.data(), kSoundBlockBytes));
    EXPECT_TRUE(stream.play());
    stream.stop();
    stream.close();
    EXPECT_EQ(stream.directSound, nullptr);
    EXPECT_EQ(stream.streamBuffer, nullptr);

    ASSERT_TRUE(soundOut.init(mainWindow())) << "the machine's sound output opens too";
    EXPECT_TRUE(soundOut.ready);
    soundOut.release();
}

TEST(DirectSound, WithoutASoundServerTheMachineRunsSilently) {
    if (!soundServerIs("absent")) GTEST_SKIP() << "a sound server is running for this run";
    DirectSoundStream stream;
    EXPECT_FALSE(stream.open(mainWindow(), kSoundRingBytes));
    EXPECT_EQ(stream.streamBuffer, nullptr);
    uint32_t cursor = 0;
    EXPECT_FALSE(stream.playCursor(cursor));
    // Both calls reach a stream whose open failed, so they have to cope with there being no
    // buffer.
    stream.stop();
    stream.close(); // harmless

    EXPECT_FALSE(soundOut.init(mainWindow()));
    EXPECT_FALSE(soundOut.ready);
    stopMachine();
    soundOut.writeFrameBlock(); // does nothing
    soundOut.stop();
    EXPECT_TRUE(presenter.frameEnd()) << "the picture goes on without sound";
    soundOut.release();
}

// ---- moved with the DirectSound work from the sound output ----

namespace {
// A looping buffer with IDirectSoundBuffer's Lock, Unlock and Restore.
struct ScriptedBuffer {
    int lostLocks = 0; // this many locks report a lost buffer first
    bool failUnlock = false;
    // A lost lock returns before the count, so `locks` holds the successful ones alone.
    int restores = 0, locks = 0;
    // Zero-filled, so bytes that a write did not touch show up as zeros.
    std::vector<uint8_t> ring = std::vector<uint8_t>(8);
    // Hands out the locked range as one or two spans. With 8 bytes in the ring, offset 6 and 4
    // bytes give n1 = 2 at position 6 and n2 = 2 at the start; a block that fits gets n2 = 0 and a
    // null second pointer. The offset must not exceed the ring's size, as the subtraction is
    // unsigned.
    HRESULT Lock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD) {
        if (lostLocks > 0) {
            --lostLocks;
            return DSERR_BUFFERLOST;
        }
        ++locks;
        *n1 = std::min<DWORD>(bytes, DWORD(ring.size()) - offset);
        *n2 = bytes - *n1;
        *p1 = ring.data() + offset;
        *p2 = *n2 ? ring.data() : nullptr;
        return DS_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) { return failUnlock ? DSERR_INVALIDPARAM : DS_OK; }
    HRESULT Restore() {
        ++restores;
        return DS_OK;
    }
};

// Keeps debug text by appending, so a second report would break the exact comparison in the test.
struct RecordedDiagnostics : HostNotices {
    std::string debug;
    void messageBox(const char*, const char*) override {}
    void speedChanged() override {}
    void debugOutput(const char* text) override { debug += text; }
};
} // namespace

TEST(DirectSound, BlockSplitsAtTheEndOfTheLoop) {
    ScriptedBuffer buffer;
    ASSERT_TRUE(writeLoopingBuffer(buffer, 6, "abcd", 4));
    // The length of 8 is given because the expected text holds zero bytes; without it the string
    // would end after "cd".
    EXPECT_EQ(std::string(buffer.ring.begin(), buffer.ring.end()), std::string("cd\0\0\0\0ab", 8));
}

TEST(DirectSound, LostBufferIsRestoredOnceAndOtherwiseTheBlockIsLost) {
    ScriptedBuffer buffer;
    buffer.lostLocks = 1;
    EXPECT_TRUE(writeLoopingBuffer(buffer, 0, "ab", 2));
    EXPECT_EQ(buffer.restores, 1);
    buffer.lostLocks = 2; // still lost after the restore
    EXPECT_FALSE(writeLoopingBuffer(buffer, 0, "ab", 2));
    // Each failed first lock costs one restore, so the two writes make two. The second write's
    // retry meets the other lost lock and gives up, which leaves `locks` at the one from the first
    // write.
    EXPECT_EQ(buffer.restores, 2);
    EXPECT_EQ(buffer.locks, 1);
}

TEST(DirectSound, FailedUnlockIsReportedAndTheBlockIsLost) {
    RecordedDiagnostics notices;
    HostNotices* saved = host.notices;
    const bool wasOpen = hostDiagnosticsOpen.load();
    host.notices = &notices;
    hostDiagnosticsOpen = true;
    ScriptedBuffer buffer;
    buffer.failUnlock = true;
    EXPECT_FALSE(writeLoopingBuffer(buffer, 0, "ab", 2));
    hostDiagnosticsOpen = wasOpen;
    // The global must not keep pointing at `notices`, which ends with this test.
    host.notices = saved;
    EXPECT_EQ(notices.debug, "unlock failed\n");
}
