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

SurfaceResult resultOf(HRESULT r) {
    if (r == D3DERR_DEVICELOST) return SurfaceResult::deviceLost;
    if (r == D3DERR_DEVICENOTRESET) return SurfaceResult::deviceNotReset;
    if (r == D3DERR_INVALIDCALL) return SurfaceResult::invalidCall;
    return SUCCEEDED(r) ? SurfaceResult::ok : SurfaceResult::failed;
}
} // namespace

bool Direct3DSurface::create(void* window, bool fullScreen) {
    targetWindow = static_cast<HWND>(window);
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
    if (!d3d) return;
    releaseCom(device);
    releaseCom(frameTexture);
    releaseCom(d3d);
    behaviourFlags = 0;
}

bool Direct3DSurface::lock(uint16_t*& pixels, uint16_t& pitchInPixels) {
    if (!frameTexture) return false;
    D3DLOCKED_RECT locked;
    if (FAILED(frameTexture->LockRect(0, &locked, nullptr, 0))) return false;
    pixels = static_cast<uint16_t*>(locked.pBits);
    pitchInPixels = uint16_t(locked.Pitch / 2);
    return true;
}

void Direct3DSurface::unlock() {
    if (frameTexture) frameTexture->UnlockRect(0);
}

void Direct3DSurface::setFilter(bool linear) {
    if (!device) return;
    const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
}

// The fixed pipeline state: one textured, unlit, untested quad. The
// minification filter goes back to point here, so after start-up only the
// magnification follows the smoothing option until the filter is applied again.
void Direct3DSurface::applyRenderStates() {
    if (!device) return;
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

SurfaceResult Direct3DSurface::testCooperativeLevel() {
    if (!device) return SurfaceResult::failed;
    const SurfaceResult r = resultOf(device->TestCooperativeLevel());
    // Only the two lost-device answers matter; anything else lets the frame go on.
    return r == SurfaceResult::deviceLost || r == SurfaceResult::deviceNotReset ? r
                                                                                : SurfaceResult::ok;
}

// A managed texture survives a reset, but the frame is made anew all the
// same, as after creation; the caller locks it again.
bool Direct3DSurface::resetDevice() {
    if (!device) return false;
    releaseCom(frameTexture);
    const HRESULT r = device->Reset(&presentParams);
    createFrameTexture();
    return r == D3D_OK;
}

bool Direct3DSurface::clientSize(int32_t& width, int32_t& height) {
    RECT client;
    if (!GetClientRect(targetWindow, &client)) return false;
    width = client.right - client.left;
    height = client.bottom - client.top;
    return true;
}

bool Direct3DSurface::beginScene(bool clearToBlack) {
    if (!device) return false;
    if (clearToBlack && FAILED(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0)))
        return false;
    return SUCCEEDED(device->BeginScene());
}

void Direct3DSurface::drawFrame(const FrameQuad& quad) {
    if (!device) return;
    QuadVertex vertices[4];
    for (int i = 0; i < 4; ++i)
        vertices[i] = {quad.x[i], quad.y[i],  0.0f,      0.0f,     0.0f,
                       0.0f,      0xFFFFFFFF, quad.u[i], quad.v[i]};
    device->SetTexture(0, frameTexture);
    device->SetFVF(kQuadFvf);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16,
                                   vertices, sizeof(QuadVertex));
}

SurfaceResult Direct3DSurface::endSceneAndPresent() {
    if (!device) return SurfaceResult::failed;
    device->EndScene();
    return resultOf(device->Present(nullptr, nullptr, targetWindow, nullptr));
}
