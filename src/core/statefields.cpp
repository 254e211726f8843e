// The fields of a machine state, in the file's order: one list serves
// saving, checking and loading. Tables the chips build once (microcode,
// disassembler, palettes) and pointers are not state; what a chip derives
// from its fields is rebuilt after a load (afterMachineStateLoaded).
#include "cia/cia.h"
#include "core/machine.h"
#include "core/memory.h"
#include "core/savestate.h"
#include "cpu/cpuc64.h"
#include "drive/cpu1541.h"
#include "drive/diskimage.h"
#include "host/presenter.h"
#include "input/keyboard.h"
#include "sound/sid.h"
#include "video/frame.h"
#include "video/raster.h"
#include "video/vic.h"

#include <iterator>

namespace {
// Options that change what the machine does (not how it is shown).
void optionFields(StateArchive& ar) {
    // The options are atomics, so each passes through a plain bool. It is stored back when loading
    // only, which leaves the live option alone while a state is saved or checked.
    ar.beginSection("OPTS");
    for (std::atomic<bool>* flag :
         {&theApp.disableSpriteCollision, &theApp.idRegistersEnabled, &theApp.fastDiskAccess}) {
        bool on = flag->load(std::memory_order_relaxed);
        ar(on);
        if (ar.loading()) flag->store(on, std::memory_order_relaxed);
    }
    ar.endSection();
}

// A state runs on the ROM images it was taken with: other images would
// meet RAM and registers they never set up.
void romFields(StateArchive& ar) {
    ar.beginSection("ROMS");
    // The order of this table is the order of the checksums in the section, so a moved row would
    // compare one image with another's checksum.
    const std::pair<const uint8_t*, uint32_t> roms[] = {{kernalRom, kKernalSize},
                                                        {basicRom, kBasicSize},
                                                        {charRom, kCharSize},
                                                        {driveRom, kDriveRomSize}};
    for (const auto& [image, size] : roms) {
        const uint32_t now = stateCrc32(image, size);
        // Starts as the present checksum, which is what a save hands to the archive; otherwise the
        // file's value takes its place and is compared below.
        uint32_t then = now;
        ar.local(then);
        if (!ar.saving() && then != now) ar.fail("taken with other ROM images");
    }
    ar.endSection();
}

// The sizes are constants, so changing one changes the layout of this section.
void memoryFields(StateArchive& ar) {
    ar.beginSection("RAM ");
    ar.block(c64Ram, kC64RamSize);
    ar.block(colorRam, kColorRamSize);
    ar.block(driveRam, kDriveRamSize);
    ar.endSection();
}

void machineFields(StateArchive& ar) {
    ar.beginSection("MACH");
    ar(theApp.machineCycles);
    // Bounds are inclusive: the cycles of a line count from 0, so the last one is kCyclesPerLine -
    // 1.
    ar.bounded(lineCycle, uint16_t(kCyclesPerLine - 1));
    ar(idToggle);
    uint16_t typed = theApp.typedTextCount.load(std::memory_order_relaxed);
    // A count, not an index: a full buffer is allowed, hence no minus one.
    ar.bounded(typed, uint16_t(sizeof theApp.typedText));
    if (ar.loading()) theApp.typedTextCount.store(typed, std::memory_order_relaxed);
    ar(theApp.typedText);
    for (std::atomic<uint8_t>* port : {&theApp.joystickPort1, &theApp.joystickPort2}) {
        uint8_t bits = port->load(std::memory_order_relaxed);
        ar(bits);
        if (ar.loading()) port->store(bits, std::memory_order_relaxed);
    }
    ar.endSection();
}

void cpuFields(StateArchive& ar, CPU6510& cpu) {
    ar(cpu.cycles);
    ar(cpu.irqCycle);
    ar(cpu.nmiCycle);
    ar.bounded(cpu.microOp, MicroOp::Halted); // the highest micro-operation
    ar(cpu.opcode);
    // An instruction that uses all eight entries of its row (the eight-cycle
    // read-modify-write ones) leaves the index just past the row's end.
    ar.bounded(cpu.microIndex, uint8_t(std::size(cpu.microcode[0])));
    ar(cpu.opcodeCycle);
    ar(cpu.dataLatch);
    ar(cpu.addressLatch);
    ar(cpu.prevIFlag);
    ar(cpu.stallCycle);
    ar(cpu.branchOperandCycle);
    ar(cpu.nmiPending);
    ar(cpu.a);
    ar(cpu.x);
    ar(cpu.y);
    ar(cpu.s);
    ar(cpu.p);
    ar(cpu.pc);
    ar(cpu.instrAddr);
}

// The banking flags (basicVisible and the like) are not listed here; afterMachineStateLoaded() has
// updateBanking() renew them.
void c64CpuFields(StateArchive& ar) {
    ar.beginSection("C64 ");
    cpuFields(ar, cpuC64);
    ar(cpuC64.irqVic);
    ar(cpuC64.irqCia);
    // Goes with irqFallCycle: irqAtPoll() needs both to let a line that has just fallen still
    // count for one poll.
    ar(cpuC64.irqFalling);
    ar(cpuC64.irqFallCycle);
    // The level matters as well as the pending edge: if it were lost while a source holds the
    // line, the next setNmi() would latch an NMI that never happened.
    ar(cpuC64.nmiLine);
    ar(cpuC64.nmiSources);
    ar(cpuC64.portDirection);
    ar(cpuC64.portData);
    ar(cpuC64.portCharged);
    ar(cpuC64.portChargedAt);
    ar.endSection();
}

// The tag's type admits just four characters and the closing zero. CIA 2's section holds one field
// more than CIA 1's, so the two are not interchangeable.
void ciaFields(StateArchive& ar, CCIA& cia, const char (&tag)[5]) {
    ar.beginSection(tag);
    ar(cia.timerPipeline);
    ar(cia.pipelineFeed);
    ar.bounded(cia.model, CiaModel::Mos6526A);
    ar(cia.icrReadThisCycle);
    ar(cia.icrFlags);
    ar(cia.icrMask);
    ar(cia.pbTimerEnable);
    ar(cia.pbTimerLevels);
    ar(cia.timerToggles);
    ar(cia.cra);
    ar(cia.crb);
    ar(cia.pra);
    ar(cia.prb);
    ar(cia.portAOut);
    ar(cia.portBOut);
    ar(cia.ddra);
    ar(cia.ddrb);
    ar(cia.timerALatch);
    ar(cia.timerACounter);
    ar(cia.timerBLatch);
    ar(cia.timerBCounter);
    ar(cia.interruptAsserted);
    ar(cia.todTime);
    ar(cia.todAlarm);
    ar(cia.todFrozen);
    ar(cia.todLatched);
    ar(cia.todRunning);
    ar(cia.todAlarmEqual);
    ar.bounded(cia.todPrescaler, uint8_t(7));
    ar.bounded(cia.mainsPhase, CCIA::kCpuClockHz - 1);
    ar(cia.serialData);
    ar(cia.serialFull);
    ar(cia.serialShifter);
    ar.bounded(cia.serialEdges, uint8_t(16));
    ar.bounded(cia.serialBitsIn, uint8_t(7));
    ar(cia.cntOut);
    ar(cia.spOut);
    ar(cia.cntLevel);
    ar(cia.spLevel);
    // CIA 2's serial bus outputs as the drive sees them.
    if (&cia == &cia2) ar(cia2.c64BusLevels);
    ar.endSection();
    // Comes last, when the chip's fields all have their loaded values; saving and checking must
    // not disturb the running chip.
    if (ar.loading()) cia.resumeCounting();
}

void keyboardFields(StateArchive& ar) {
    ar.beginSection("KEYB");
    for (std::atomic<uint8_t>& key : keyboard.keyMatrix) {
        uint8_t level = key.load(std::memory_order_relaxed);
        ar(level);
        if (ar.loading()) key.store(level, std::memory_order_relaxed);
    }
    ar(keyboard.rightShiftState);
    ar(keyboard.leftShiftState);
    ar.endSection();
}

void vicFields(StateArchive& ar) {
    ar.beginSection("VIC ");
    for (VicSprite& s : vic.sprites) {
        ar(s.xPos);
        ar(s.yPos);
        ar(s.enabled);
        ar(s.dataBase);
        ar(s.mcBase);
        ar(s.mc);
        ar(s.dma);
        ar(s.displayOn);
        ar(s.displayPending);
        ar(s.fetched);
        ar(s.shifter);
        ar.bounded(s.bitPos, kSpriteBits);
        ar(s.expandPhase);
        ar(s.color);
        ar(s.multicolor);
        ar(s.behindBg);
        ar(s.xExpand);
        ar(s.yExpand);
        ar(s.yExpandFF);
    }
    ar(vic.xScroll);
    ar(vic.yScroll);
    ar(vic.borderColor);
    ar(vic.rsel);
    ar(vic.csel);
    ar(vic.bgColor);
    ar(vic.spriteMulticolor);
    ar(vic.spriteSpriteCollision);
    ar(vic.spriteBgCollision);
    ar(vic.spritesShown);
    ar(vic.spritesArmed);
    ar(vic.spritesEmitting);
    ar(vic.matchStep);
    ar(vic.nextEventStep);
    // Steps past the line mean none (a loaded value must not index beyond it).
    for (uint8_t& step : vic.matchStep)
        if (step >= kCyclesPerLine) step = kNoEventStep;
    // Needs no test for loading: a live value past the line already means none, so rewriting it as
    // kNoEventStep changes nothing.
    if (vic.nextEventStep >= kCyclesPerLine) vic.nextEventStep = kNoEventStep;
    ar(vic.firstPixelDone);
    ar(vic.ecm);
    ar(vic.bmm);
    ar(vic.mcm);
    ar(vic.den);
    // The three mode flags above combine to eight modes, 0 to 7.
    ar.bounded(vic.graphicsMode, uint8_t(7));
    ar(vic.gAddressMask);
    ar(vic.idleAddress);
    ar(vic.irqLatch);
    ar(vic.irqMask);
    ar(vic.videoMatrixBase);
    ar(vic.charBase);
    ar(vic.bitmapBase);
    ar(vic.badLineEnable);
    ar(vic.baLow);
    ar(vic.badLine);
    ar.bounded(vic.rasterLine, uint16_t(kLinesPerFrame - 1));
    // Has no bound, unlike the raster line: a program can set a compare line beyond the last one
    // of the frame, which then just does not match.
    ar(vic.rasterCompare);
    ar(vic.bankBase);
    ar(vic.charRomWindow);
    ar(vic.memSetup);
    ar(vic.vcBase);
    ar(vic.vc);
    ar.bounded(vic.vmli, uint16_t(63));
    ar(vic.rc);
    ar(vic.displayState);
    ar(vic.gData);
    ar(vic.phi1Data);
    ar(vic.refreshCounter);
    ar(vic.cColor);
    ar(vic.cData);
    ar(vic.regs);
    ar.endSection();
}

// The raster engine's line state and the frame painted so far, so that
// the frame in progress comes out whole.
void rasterFields(StateArchive& ar) {
    ar.beginSection("RAST");
    // The frame row being painted, and with it the row pointer.
    uint16_t frameRow = presenter.frameLine;
    ar(frameRow);
    // beginRow() sets the pointer from the row number; a saved address would mean nothing in
    // another run.
    if (ar.loading()) presenter.beginRow(frameRow);
    // Both positions may equal kFrameWidth, just past the last pixel of the row.
    ar.bounded(raster.lineX, uint16_t(kFrameWidth));
    ar.bounded(raster.fillX, uint16_t(kFrameWidth));
    ar(raster.lineVisible);
    ar(raster.vBorder);
    ar(raster.matrixLine);
    ar(raster.colorLine);
    ar(mainBorder);
    ar(frameWrap);
    ar(fgMask);
    ar(borderMask);
    // Goes row by row because the pitch may exceed the width, and so keeps the padding out of the
    // file. With a width of 400 and a pitch of 512, each row would give 800 bytes and skip 112
    // pixels.
    for (uint32_t row = 0; row < kFrameHeight; ++row)
        ar.block(presenter.frameBuffer + row * presenter.framePitch,
                 kFrameWidth * sizeof(uint16_t));
    ar.endSection();
}

void sidFields(StateArchive& ar) {
    ar.beginSection("SID ");
    // Has to run before model() is asked below, since loading may change the model.
    sid.stateFields(ar);
    if (ar.loading()) // the state's chip is the socket's from now on
        theApp.sid8580.store(sid.model() == SidModel::mos8580, std::memory_order_relaxed);
    ar.endSection();
}

// Both VIAs lie in the drive's section with no tag of their own, told apart by their order alone.
void viaFields(StateArchive& ar, ViaRegisters& via) {
    ar(via.ora);
    ar(via.ddra);
    ar(via.orb);
    ar(via.ddrb);
    ar(via.t1Counter);
    ar(via.t1Latch);
    ar(via.t2Counter);
    ar(via.t2Latch);
    ar(via.sr);
    ar(via.acr);
    ar(via.pcr);
    ar(via.ifr);
    ar(via.ier);
    ar(via.pending);
    ar(via.timerAcr);
    ar(via.acrNext);
    ar(via.t1Armed);
    ar(via.t2Armed);
    ar(via.t1Output);
    ar(via.portALatch);
    ar(via.ca1Level);
    ar(via.syncedAt);
    ar(via.nextEvent);
}

void driveFields(StateArchive& ar) {
    ar.beginSection("1541");
    cpuFields(ar, cpu1541);
    ar(cpu1541.driveBusLevels);
    ar(cpu1541.driveIdle);
    ar(cpu1541.irqLine);
    ar(cpu1541.resetRequest);
    ar(cpu1541.driveClock);
    // The phase counts within one period, so it stays below the period's length.
    ar.bounded(cpu1541.clockPhase, CPU1541::kMachineCyclesPerPeriod - 1);
    ar(cpu1541.lastTransferCycle);
    ar(cpu1541.sleepMachineCycle);
    ar.bounded(cpu1541.owedCycles, uint8_t(1));
    // The mechanics list their own fields; the place of this call fixes where those lie within the
    // section.
    cpu1541.mechanics.stateFields(ar);
    viaFields(ar, cpu1541.via1);
    viaFields(ar, cpu1541.via2);
    ar(presenter.driveLed);
    ar.endSection();
}

void diskFields(StateArchive& ar) {
    ar.beginSection("DISK");
    diskImage.stateFields(ar);
    ar.endSection();
}
} // namespace

// The order of these calls is the file's layout, the same for saving, checking and loading.
// Moving, adding or dropping a section or field changes the format. The ROM check leads, so that a
// state from other images is noticed before the rest is visited.
void visitMachineState(StateArchive& ar) {
    romFields(ar);
    optionFields(ar);
    machineFields(ar);
    memoryFields(ar);
    c64CpuFields(ar);
    ciaFields(ar, cia1, "CIA1");
    ciaFields(ar, cia2, "CIA2");
    keyboardFields(ar);
    vicFields(ar);
    rasterFields(ar);
    sidFields(ar);
    driveFields(ar);
    diskFields(ar);
}

void beforeMachineStateSaved() {
    cpu1541.stateSaving();
    raster.stateSaving(); // the frame as painted up to the beam
}

void afterMachineStateLoaded() {
    // The stacks' RAM is wired by a reset, which a machine started from a
    // state (the runner's --load-state) has never had.
    cpuC64.ram = c64Ram;
    cpu1541.ram = driveRam;
    cpuC64.updateBanking();
    cpu1541.stateLoaded();
    raster.stateLoaded();
    machineReady.store(true, std::memory_order_release);
}
