#include "host/presenter.h"
#include "sound/soundout.h"
#include "win32_fixture.h"

#include <cstdlib>
#include <cstring>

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
    // A block at the last slot of the ring needs no second region.
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(stream.lock(7 * kSoundBlockBytes, kSoundBlockBytes, p1, n1, p2, n2),
              AudioStream::Result::ok);
    EXPECT_EQ(n1, kSoundBlockBytes);
    EXPECT_EQ(n2, 0u);
    std::memset(p1, 0, n1);
    EXPECT_TRUE(stream.unlock(p1, n1, p2, n2));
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
