/*
 * Checks the path of a frame through Direct3D: 16-bit texels are written into the locked frame
 * texture, frameEnd presents them and locks the texture again, and the back buffer is read to see
 * the colours. Placement arithmetic and the lost-device protocol are tested without a device, on
 * plain numbers and a scripted one. The device tests share the program's window, surface and
 * presenter, so their order matters. The first expects the start-up filters, and the F12 test
 * later changes the minification filter.
 */
#include "host/presenter.h"
#include "win32_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
struct Rgb {
    int r, g, b;
};

// 5-bit channels widened as the device does: v * 255 / 31.
Rgb expectedColour(uint16_t texel) {
    // Integer division drops the fraction. For example 0x1470 holds the channels 5, 3 and 16,
    // which become 41, 24 and 131.
    auto widen = [](int v) { return v * 255 / 31; };
    return {widen((texel >> 10) & 31), widen((texel >> 5) & 31), widen(texel & 31)};
}

// Reads the back buffer (kept after a copy-swap present) into memory.
bool readBackBuffer(IDirect3DDevice9* device, std::vector<uint32_t>& pixels, UINT& width,
                    UINT& height) {
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return false;
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    bool ok = false;
    // Stays null unless the surface is created, so the release at the end can tell.
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format, so the copy
    // is made from the back buffer's description. Other formats are refused because the rows are
    // copied at 4 bytes per pixel.
    if ((desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
        SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(back, copy))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            width = desc.Width;
            height = desc.Height;
            pixels.resize(size_t(width) * height);
            // Copied row by row, since the surface's pitch may exceed width * 4. The result has no
            // gaps: pixel (x, y) is at y * width + x.
            for (UINT y = 0; y < height; ++y)
                std::memcpy(&pixels[size_t(y) * width],
                            static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                            width * 4);
            copy->UnlockRect();
            ok = true;
        }
    }
    if (copy) copy->Release();
    // GetBackBuffer added a reference. Keeping it would make a later Reset of the device fail.
    back->Release();
    return ok;
}

// The tolerance of 3 allows for rounding in the device's conversion and filtering. The top byte is
// ignored, as it has no meaning in an X8R8G8B8 pixel.
void expectNear(uint32_t pixel, Rgb want) {
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), want.r, 3);
    EXPECT_NEAR(int((pixel >> 8) & 0xFF), want.g, 3);
    EXPECT_NEAR(int(pixel & 0xFF), want.b, 3);
}
} // namespace

TEST(Direct3D, InitialisationLeavesTheFrameTextureLocked) {
    const Direct3DSurface& surface = win32::surface();
    // Asserted rather than expected, because the pointers are used below.
    ASSERT_NE(surface.d3d, nullptr);
    ASSERT_NE(surface.device, nullptr);
    ASSERT_NE(surface.frameTexture, nullptr);
    // Without this flag Direct3D 9 may switch the calling thread's floating-point unit to single
    // precision.
    EXPECT_TRUE(surface.behaviourFlags & D3DCREATE_FPU_PRESERVE);

    D3DSURFACE_DESC desc;
    ASSERT_EQ(surface.frameTexture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 368u);
    EXPECT_EQ(desc.Height, 271u);
    EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(surface.frameTexture->GetLevelCount(), 1u);

    EXPECT_TRUE(surface.presentParams.Windowed);
    EXPECT_EQ(surface.presentParams.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(surface.presentParams.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(surface.presentParams.AutoDepthStencilFormat, D3DFMT_D16);

    EXPECT_NE(presenter.frameBuffer, presenter.scratchFrame)
        << "the painters write into the texture";
    // The pitch counts texels, not bytes, and may be larger than the visible 368 where rows are
    // padded.
    EXPECT_GE(presenter.framePitch, 368);
    EXPECT_EQ(presenter.palette[1], 0x7FFF);
    EXPECT_EQ(presenter.palette[6], 0x1470);
    // After start-up only magnification follows the smoothing option.
    DWORD minFilter = 0, magFilter = 0;
    surface.device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
    surface.device->GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
    EXPECT_EQ(minFilter, DWORD(D3DTEXF_POINT));
    EXPECT_EQ(magFilter, DWORD(D3DTEXF_LINEAR));
}

TEST(Direct3D, PresentedFrameShowsThePaletteColoursAndIsLockedAgain) {
    // Otherwise the running machine could paint over the test picture.
    stopMachine();
    // White in the left half of the frame, blue in the right.
    for (int y = 0; y < 271; ++y)
        for (int x = 0; x < 368; ++x)
            presenter.frameBuffer[y * presenter.framePitch + x] =
                presenter.palette[x < 184 ? 1 : 6];
    ASSERT_TRUE(presenter.frameEnd());
    // The texture was locked anew, so its address may differ from the one before frameEnd. It has
    // to be read from the presenter each time.
    EXPECT_NE(presenter.frameBuffer, presenter.scratchFrame);

    std::vector<uint32_t> pixels;
    UINT width = 0, height = 0;
    ASSERT_TRUE(readBackBuffer(win32::surface().device, pixels, width, height));
    ASSERT_GT(width, 8u);
    ASSERT_GT(height, 8u);
    // Samples the middle row at a quarter and three quarters of the width, for example columns 250
    // and 750 of 1000. Both lie far from the colour edge, where linear filtering blends white with
    // blue.
    expectNear(pixels[size_t(height / 2) * width + width / 4], expectedColour(0x7FFF));
    expectNear(pixels[size_t(height / 2) * width + 3 * width / 4], expectedColour(0x1470));
}

TEST(Direct3D, F12AppliesTheSmoothingFilterToMinificationToo) {
    IDirect3DDevice9* device = win32::surface().device;
    ASSERT_NE(device, nullptr);
    // The filters expected below are those of smoothing switched on.
    ASSERT_TRUE(theApp.smoothScaling.load());
    SendMessageA(mainWindow(), WM_KEYDOWN, VK_F12, LPARAM(1) | (LPARAM(0x58) << 16));
    SendMessageA(mainWindow(), WM_KEYUP, VK_F12, LPARAM(1) | (LPARAM(0x58) << 16));
    DWORD minFilter = 0, magFilter = 0;
    device->GetSamplerState(0, D3DSAMP_MINFILTER, &minFilter);
    device->GetSamplerState(0, D3DSAMP_MAGFILTER, &magFilter);
    EXPECT_EQ(minFilter, DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(magFilter, DWORD(D3DTEXF_LINEAR));
    EXPECT_TRUE(presenter.linearFilter);
}

// ---- moved with the device work from the presenter ----

TEST(Direct3D, QuadMapsThePlacementToClipSpaceWithHalfTexelOffsets) {
    // Corner 0 is the top left and corner 2 the bottom right. A picture that fills its target must
    // reach from -1 to 1 both ways, with y pointing up.
    const FrameQuad windowed = frameQuad({{0, 0, 1000, 700}, {0, 0, 1000, 700}, false});
    EXPECT_FLOAT_EQ(windowed.x[0], -1.0f);
    EXPECT_FLOAT_EQ(windowed.x[2], 1.0f);
    EXPECT_FLOAT_EQ(windowed.y[0], 1.0f);
    EXPECT_FLOAT_EQ(windowed.y[2], -1.0f);
    // Direct3D 9 puts pixel centres at whole coordinates, so the texture coordinates are shifted
    // by half a texel to sample texels at their centres.
    EXPECT_FLOAT_EQ(windowed.u[1], 1.0f + 0.5f / kFrameWidth);

    // A 736 by 542 picture centred on an 800 by 600 screen leaves 32 columns and 29 rows on each
    // side. Its left edge comes to -0.92 and its bottom edge to about -0.903, since screen rows
    // count downwards and clip space upwards.
    const FrameQuad full = frameQuad({{32, 29, 768, 571}, {0, 0, 800, 600}, true});
    EXPECT_FLOAT_EQ(full.x[0], (32.0f - 400.0f) / 400.0f);
    EXPECT_FLOAT_EQ(full.y[2], (300.0f - 571.0f) / 300.0f);
}

namespace {
// Answers the lost-device protocol from a script and logs what it was asked.
struct ScriptedDevice {
    std::vector<Cooperation> answers;
    bool resetWorks = true;
    std::string calls; // C cooperation asked, R reset
    Cooperation cooperation() {
        calls += 'C';
        const Cooperation next = answers.front();
        // The last answer is kept and repeats for further questions, so the script must hold at
        // least one.
        if (answers.size() > 1) answers.erase(answers.begin());
        return next;
    }
    bool reset() {
        calls += 'R';
        return resetWorks;
    }
};
} // namespace

TEST(Direct3D, LostDeviceIsResetWhenItAllows) {
    ScriptedDevice healthy{{Cooperation::lost}};
    EXPECT_TRUE(deviceReadyToDraw(false, healthy)); // not lost: nothing asked
    EXPECT_EQ(healthy.calls, "");

    ScriptedDevice resettable{{Cooperation::notReset}};
    EXPECT_TRUE(deviceReadyToDraw(true, resettable));
    EXPECT_EQ(resettable.calls, "CR");

    // Lost at the first question, ready for a reset at the second: two questions, then the reset.
    ScriptedDevice back{{Cooperation::lost, Cooperation::notReset}}; // back after the wait
    EXPECT_TRUE(deviceReadyToDraw(true, back));
    EXPECT_EQ(back.calls, "CCR");

    // Still lost at the second question: the attempt ends without a reset, and false tells the
    // caller not to draw.
    ScriptedDevice stillLost{{Cooperation::lost, Cooperation::lost}};
    EXPECT_FALSE(deviceReadyToDraw(true, stillLost));
    EXPECT_EQ(stillLost.calls, "CC");

    // A device that allows a reset is still not ready to draw when the reset itself fails.
    ScriptedDevice failedReset{{Cooperation::notReset}};
    failedReset.resetWorks = false;
    EXPECT_FALSE(deviceReadyToDraw(true, failedReset));
}

namespace {
// Collects message boxes as "caption: text" instead of showing them, as a real box would hold up
// the test until someone closed it.
class RecordingNotices : public HostNotices {
  public:
    std::vector<std::string> boxes;
    void messageBox(const char* text, const char* caption) override {
        boxes.push_back(std::string(caption) + ": " + text);
    }
    void speedChanged() override {}
    void debugOutput(const char*) override {}
};
} // namespace

TEST(Direct3D, FailedFrameLockShowsTheMessage) {
    stopMachine();
    RecordingNotices notices;
    HostNotices* saved = host.notices;
    host.notices = &notices;
    // The presenter holds the texture locked: a second lock fails.
    uint16_t* pixels = nullptr;
    uint16_t pitch = 0;
    // A texture level can be locked only once at a time, so this fails without harming the
    // presenter's own lock.
    EXPECT_FALSE(win32::surface().lock(pixels, pitch));
    // Put back before the ASSERT can leave the test, since the recorder is a local object and the
    // pointer would outlive it.
    host.notices = saved;
    ASSERT_EQ(notices.boxes.size(), 1u);
    EXPECT_EQ(notices.boxes[0], "ERROR: D3D TEXTURE LOCK ERROR");
}
