// Every global machine object, defined in one translation unit so that their
// construction order (and the reverse destruction order) is fixed.
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "input/keyboard.h"
#include "loader/loader.h"
#include "sound/sid.h"
#include "sound/soundout.h"
#include "video/raster.h"
#include "video/vic.h"

std::atomic<bool> emulationRunning{false};
std::atomic<bool> emulationThreadActive{false};
std::atomic<bool> machineReady{false};
uint16_t lineCycle = 0;
char titleText[256] = {};
uint8_t idToggle = 0;

uint8_t* c64Ram = nullptr;
uint8_t* colorRam = nullptr;
uint8_t* kernalRom = nullptr;
uint8_t* basicRom = nullptr;
uint8_t* charRom = nullptr;
uint8_t* driveRom = nullptr;
uint8_t* driveRam = nullptr;

CEmuApp theApp;
CPUC64 cpuC64;
CPU1541 cpu1541;
CPresenter presenter;
CRaster raster;
CVIC vic;
CCIA1 cia1;
CCIA2 cia2;
CKeyboard keyboard;
CProgramLoader programLoader;
CSID sid;
CSoundOut soundOut;
CDiskImage diskImage;
