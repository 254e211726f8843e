// The master clock step, machine reset, debugger step and the emulation
// thread with its start/stop handshake.
#include "cia/cia.h"
#include "core/inlining.h"
#include "core/machine.h"
#include "core/memory.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "host/hostclock.h"
#include "input/keyboard.h"
#include "monitor/monitor.h"
#include "sound/sid.h"
#include "sound/soundout.h"
#include "video/raster.h"
#include "video/vic.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
constexpr uint32_t kWarmUpCycles = 800000;
constexpr uint32_t kStopPollMs = 500;
constexpr uint64_t kSliceCycles = kCyclesPerFrame;

std::thread emulationThread;
std::mutex emulationThreadMutex; // guards the std::thread object only, never the machine

// One machine cycle: the VIC first (it may take the bus), then the CIAs,
// the C64's CPU and the drive. Kept in line in the slice loops below.
[[gnu::always_inline]] inline void stepMachine() {
    raster.vicCycle();
    CCIA::clockBoardAt(theApp.machineCycles);
    cpuC64.cycle();
    if (!cpu1541.driveIdle) cpu1541.clockMachineCycle();
    ++lineCycle;
    ++theApp.machineCycles;
}

// Outside the clock loop the chips' fields hold their whole state (a saved
// state, a register read between slices): the CIA counters of a quiet run
// are brought up to the last cycle run, deferred sprite pixels emitted. Out
// of line: the slice loop keeps no register for it.
[[gnu::noinline]] void settleChips() {
    cia1.settle(theApp.machineCycles);
    cia2.settle(theApp.machineCycles);
    raster.settleSprites();
}

// The raster engine and the drive stay behind one call each; the C64's CPU
// is taken into the slice loop itself, so its cycle does not save and
// restore registers every time (its step is one large switch).
[[gnu::noinline]] void stepRaster() {
    raster.vicCycle();
}
// The drive's 1 MHz clock runs ahead of the computer's 985 248 Hz: its share
// of a machine cycle is sometimes two of its own cycles.
[[gnu::noinline]] void stepDrive() {
    cpu1541.sliceMachineCycle();
}

// The machine's cycles up to the end of the slice, without a watch and with
// no access shown to the monitor (both CPUs skip that look).
// Nothing in a cycle sets the machine's cycle counter: the loop keeps it in
// a register and only stores it for the chips that read it.
ORVANEL_FLATTEN void runSlice() {
    uint64_t cycle = theApp.machineCycles;
    cpu1541.beginSlice();
    do {
        stepRaster();
        CCIA::clockBoardAt(cycle);
        cpuC64.unwatchedCycle();
        if (!cpu1541.driveIdle) stepDrive();
        ++lineCycle;
        theApp.machineCycles = ++cycle;
    } while (cycle < theApp.sliceEnd);
    cpu1541.endSlice();
    settleChips();
}

void emulationThreadProc() {
    theApp.emulationLoop();
}

// Both sockets hold the model the option names. Only where the chips are not
// running: the reset and the start of each slice of the emulation thread.
void fitCiaModel() {
    const CiaModel model =
        theApp.newCia.load(std::memory_order_relaxed) ? CiaModel::Mos6526A : CiaModel::Mos6526;
    cia1.model = model;
    cia2.model = model;
}

// Likewise the SID socket; the chip is caught up first so the cycles before
// the change sound as the old model.
void fitSidModel() {
    const SidModel model =
        theApp.sid8580.load(std::memory_order_relaxed) ? SidModel::mos8580 : SidModel::mos6581;
    if (sid.model() == model) return;
    sid.clockTo(theApp.machineCycles);
    sid.setModel(model);
}

// Waits, polling every 500 ms with the sleep first, until the emulation
// thread has left its loop; then reaps the finished thread object.
void waitForEmulationThread() {
    do {
        hostClock().sleepMs(kStopPollMs);
    } while (emulationThreadActive.load(std::memory_order_acquire));
    std::lock_guard<std::mutex> lock(emulationThreadMutex);
    if (emulationThread.joinable() && !emulationRunning.load(std::memory_order_acquire))
        emulationThread.join();
}
} // namespace

CEmuApp::CEmuApp() {
    c64Ram = new uint8_t[kC64RamSize];
    charRom = new uint8_t[kCharSize]();
    basicRom = new uint8_t[kBasicSize]();
    kernalRom = new uint8_t[kKernalSize]();
    colorRam = new uint8_t[kColorRamSize];
    driveRam = new uint8_t[kDriveRamSize];
    driveRom = new uint8_t[kDriveRomSize]();
    std::memset(c64Ram, 0, kC64RamSize);
    std::memset(colorRam, 0, kColorRamSize);
    std::memset(driveRam, 0, kDriveRamSize);
    for (const MenuItem& item : menuItems())
        if (item.flag) (this->*item.flag).store(item.defaultChecked, std::memory_order_relaxed);
    emulationThreadActive.store(false, std::memory_order_release);
}

CEmuApp::~CEmuApp() {
    if (emulationThreadActive.load(std::memory_order_acquire) || emulationThread.joinable()) {
        emulationRunning.store(false, std::memory_order_release);
        soundOut.stop();
        waitForEmulationThread();
    }
    delete[] c64Ram;
    delete[] charRom;
    delete[] basicRom;
    delete[] kernalRom;
    delete[] colorRam;
    delete[] driveRam;
    delete[] driveRom;
    c64Ram = charRom = basicRom = kernalRom = colorRam = driveRam = driveRom = nullptr;
}

void CEmuApp::clockStep() {
    stepMachine();
    settleChips();
}

void CEmuApp::emulationLoop() {
    emulationThreadActive.store(true, std::memory_order_release);
    inEmulationThread = true;
    do {
        fitCiaModel();
        fitSidModel();
        // At least one cycle, as many as lie before the stop cycle, at most
        // a frame (a frame end ends the slice earlier).
        const uint64_t stopAt = stopAtCycle.load(std::memory_order_relaxed);
        sliceEnd = machineCycles + kSliceCycles;
        if (stopAt != 0) sliceEnd = std::min(sliceEnd, std::max(stopAt, machineCycles + 1));
        // An access watchpoint is seen only on the stepped path, whose CPUs
        // show their accesses to the monitor. It is looked at here, once a
        // slice: one set from the window while the machine runs takes effect
        // at the next slice, at most a frame later. Breakpoints armed before
        // the run are in place from its first slice.
        // The watch looks at the CPUs and the beam, never at a lazy chip's
        // fields: the chips are settled once, where the slice or the stop ends.
        if (runWatch) {
            do {
                stepMachine();
                if (runWatch()) {
                    emulationRunning.store(false, std::memory_order_release);
                    break;
                }
            } while (machineCycles < sliceEnd);
            settleChips();
        } else if (monitorWatchesAccess) {
            do {
                stepMachine();
            } while (machineCycles < sliceEnd);
            settleChips();
        } else {
            runSlice();
        }
        if (stopAt != 0 && machineCycles >= stopAt)
            emulationRunning.store(false, std::memory_order_release);
    } while (emulationRunning.load(std::memory_order_acquire));
    inEmulationThread = false;
    emulationThreadActive.store(false, std::memory_order_release);
}

void CEmuApp::startEmulation() {
    if (emulationRunning.load(std::memory_order_acquire) ||
        !machineReady.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(emulationThreadMutex);
    if (emulationThread.joinable()) emulationThread.join(); // a thread that stopped by itself
    emulationRunning.store(true, std::memory_order_release);
    emulationThread = std::thread(emulationThreadProc);
}

void CEmuApp::stopEmulation() {
    emulationRunning.store(false, std::memory_order_release);
    soundOut.stop();
    waitForEmulationThread();
}

void CEmuApp::resetMachine() {
    stopEmulation();
    typedTextCount = 0;
    vic.reset();
    fitCiaModel();
    cia1.reset();
    cia2.reset();
    keyboard.releaseAll();
    sid.clockTo(machineCycles); // the chip ran up to the reset
    sid.reset();
    fitSidModel();
    cpuC64.reset();
    cpu1541.reset();
    cpu1541.requestReset();
    joystickPort1.store(0, std::memory_order_relaxed);
    joystickPort2.store(0, std::memory_order_relaxed);
    // Power-on contents; the CPU port's registers are not RAM and keep the
    // values of the CPU reset.
    for (uint32_t a = 0; a < kC64RamSize; a += sizeof kRamPowerOnPattern)
        std::memcpy(c64Ram + a, kRamPowerOnPattern, sizeof kRamPowerOnPattern);
    std::memset(colorRam, 0x00, kColorRamSize);
    lineCycle = 0;
    machineReady.store(true, std::memory_order_release);
    for (uint32_t i = 0; i < kWarmUpCycles; ++i)
        stepMachine();
    settleChips();
    sid.clockTo(machineCycles - 1);
    sid.restartClock(0);
    machineCycles = 0;
}

void CEmuApp::debugStep(CPU6510& cpu, bool singleCycle) {
    for (;;) {
        clockStep();
        if (cpu.microOp == MicroOp::Halted) break; // a KIL: nothing more to step
        if (cpu.microOp == MicroOp::Fetch) {
            if (!singleCycle) clockStep(); // the next opcode fetch
            break;
        }
        if (singleCycle) break;
    }
    presenter.frameEnd();
}
