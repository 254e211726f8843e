#include "host/presenter.h"
#include "win32host.h"

namespace {
// Vertex-processing kinds tried in turn; the FPU keeps its precision either way.
constexpr DWORD kBehaviourAttempts[3] = {
    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
    D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE,
};

constexpr UINT kFullWidth = 800, kFullHeight = 600;

struct QuadVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 36);
constexpr DWORD kQuadFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kQuadFvf == 0x152);

constexpr WORD kQuadIndices[6] = {0, 1, 2, 0, 2, 3};

template <typename T> void releaseCom(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

} // namespace

// The surface as the lost-device protocol sees it.
struct DeviceAccess {
    Direct3DSurface& surface;
    Cooperation cooperation() {
        const HRESULT r = surface.device->TestCooperativeLevel();
        // Only the two lost-device answers matter; anything else lets the frame go on.
        if (r == D3DERR_DEVICELOST) return Cooperation::lost;
        if (r == D3DERR_DEVICENOTRESET) return Cooperation::notReset;
        return Cooperation::ready;
    }
    bool reset() { return surface.resetDevice(); }
};

bool Direct3DSurface::create(void* window, bool fullScreen) {
    targetWindow = static_cast<HWND>(window);
    deviceLost = false;
    renderStatesPending = true;
    firstLock = true;
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DDISPLAYMODE mode;
    if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return false;

    presentParams = {};
    presentParams.BackBufferFormat = mode.Format;
    presentParams.SwapEffect = fullScreen ? D3DSWAPEFFECT_FLIP : D3DSWAPEFFECT_COPY;
    presentParams.Windowed = !fullScreen;
    presentParams.EnableAutoDepthStencil = TRUE;
    presentParams.AutoDepthStencilFormat = D3DFMT_D16;
    presentParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE; // pacing is ours
    if (fullScreen) {
        presentParams.BackBufferCount = 1;
        presentParams.BackBufferWidth = kFullWidth;
        presentParams.BackBufferHeight = kFullHeight;
        presentParams.BackBufferFormat = D3DFMT_R5G6B5;
        presentParams.FullScreen_RefreshRateInHz = 0;
    }

    for (DWORD flags : kBehaviourAttempts) {
        if (SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, targetWindow, flags,
                                        &presentParams, &device))) {
            behaviourFlags = flags;
            break;
        }
        device = nullptr;
    }
    if (!device) return false;
    return createFrameTexture();
}

bool Direct3DSurface::createFrameTexture() {
    if (FAILED(device->CreateTexture(kFrameWidth, kFrameHeight, 1, 0, D3DFMT_A1R5G5B5,
                                     D3DPOOL_MANAGED, &frameTexture, nullptr))) {
        frameTexture = nullptr;
        return false;
    }
    return true;
}

void Direct3DSurface::release() {
    lockedPixels = nullptr;
    if (!d3d) return;
    releaseCom(device);
    releaseCom(frameTexture);
    releaseCom(d3d);
    behaviourFlags = 0;
}

bool Direct3DSurface::lock(uint16_t*& pixels, uint16_t& pitchInPixels) {
    // The lock right after create belongs to the start-up, which reports
    // its own failure; every later one is the next frame's.
    const bool report = !firstLock;
    firstLock = false;
    D3DLOCKED_RECT locked;
    if (!frameTexture || FAILED(frameTexture->LockRect(0, &locked, nullptr, 0))) {
        if (report && host.notices) host.notices->messageBox("D3D TEXTURE LOCK ERROR", "ERROR");
        return false;
    }
    pixels = static_cast<uint16_t*>(locked.pBits);
    pitchInPixels = uint16_t(locked.Pitch / 2);
    lockedPixels = pixels;
    lockedPitch = pitchInPixels;
    return true;
}

void Direct3DSurface::publish() {
    lockedPixels = nullptr;
    if (frameTexture) frameTexture->UnlockRect(0);
}

// With the emulation stopped after a frame end the texture is locked for
// the next frame and still holds the one just shown (a managed texture's
// lock keeps its contents).
bool Direct3DSurface::copyNewestFrame(uint16_t* pixels) {
    if (!lockedPixels) return false;
    for (int y = 0; y < kFrameHeight; ++y)
        std::memcpy(pixels + size_t(y) * kFrameWidth, lockedPixels + size_t(y) * lockedPitch,
                    size_t(kFrameWidth) * 2);
    return true;
}

void Direct3DSurface::setFilter(bool linear) {
    linearFilter = linear;
    if (!device) return;
    applySamplerFilter();
    if (renderStatesPending) {
        applyRenderStates();
        renderStatesPending = false;
    }
}

void Direct3DSurface::applySamplerFilter() {
    const DWORD filter = linearFilter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
}

// The fixed pipeline state: one textured, unlit, untested quad. The
// minification filter goes back to point here, so after start-up only the
// magnification follows the smoothing option until the filter is applied again.
void Direct3DSurface::applyRenderStates() {
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

// A managed texture survives a reset, but the frame is made anew all the
// same, as after creation (the presenter locks it again after the present),
// and the device state is set again.
bool Direct3DSurface::resetDevice() {
    releaseCom(frameTexture);
    const HRESULT r = device->Reset(&presentParams);
    createFrameTexture();
    applySamplerFilter();
    applyRenderStates();
    return r == D3D_OK;
}

bool Direct3DSurface::clientSize(int32_t& width, int32_t& height) {
    RECT client;
    if (!GetClientRect(targetWindow, &client)) return false;
    width = client.right - client.left;
    height = client.bottom - client.top;
    return true;
}

FrameQuad frameQuad(const FramePlacement& placement) {
    const SurfaceRect& viewport = placement.viewport;
    const SurfaceRect& destination = placement.destination;
    const int32_t w = viewport.right - viewport.left;
    const int32_t h = viewport.bottom - viewport.top;
    const int32_t hw = w >> 1, hh = h >> 1;
    auto clipX = [&](int32_t px) { return hw ? float(px - hw) / float(hw) : 0.0f; };
    auto clipY = [&](int32_t py) { return hh ? float((h - hh) - py) / float(hh) : 0.0f; };
    const float u0 = 0.5f / kFrameWidth, v0 = 0.5f / kFrameHeight;
    return FrameQuad{{clipX(destination.left), clipX(destination.right), clipX(destination.right),
                      clipX(destination.left)},
                     {clipY(destination.top), clipY(destination.top), clipY(destination.bottom),
                      clipY(destination.bottom)},
                     {u0, 1 + u0, 1 + u0, u0},
                     {v0, v0, 1 + v0, 1 + v0}};
}

bool Direct3DSurface::present(const FramePlacement& placement) {
    if (!device) return false;
    DeviceAccess access{*this};
    if (!deviceReadyToDraw(deviceLost, access)) return false;
    if (placement.blackAround && FAILED(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0)))
        return false;
    if (FAILED(device->BeginScene())) return false;

    const FrameQuad quad = frameQuad(placement);
    QuadVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {quad.x[i], quad.y[i],  0.0f,      0.0f,     0.0f,
                       0.0f,      0xFFFFFFFF, quad.u[i], quad.v[i]};
    device->SetTexture(0, frameTexture);
    device->SetFVF(kQuadFvf);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16,
                                   vertices, sizeof(QuadVertex));
    device->EndScene();

    // The frame end goes on whatever Present says; a lost device is looked
    // after before the next frame is drawn.
    const HRESULT r = device->Present(nullptr, nullptr, targetWindow, nullptr);
    if (r == D3DERR_DEVICELOST)
        deviceLost = true;
    else if (SUCCEEDED(r) || r == D3DERR_INVALIDCALL)
        deviceLost = false;
    return true;
}
