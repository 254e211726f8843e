// CPU6510: cycle-stepped 6510/6502 micro-operation engine shared by the C64
// and the 1541. One call of cycle() is one bus cycle: after the opcode fetch
// the engine walks the opcode's microcode row, one micro-operation per cycle.
#pragma once
#include "cpu/microcode.h"
#include "cpu/microop.h"

#include <array>
#include <bit>
#include <cstdint>

class CPU6510;
using DisasmFormatter = void (*)(CPU6510& cpu);

// Status register bits.
enum : uint8_t {
    FLAG_C = 0x01,
    FLAG_Z = 0x02,
    FLAG_I = 0x04,
    FLAG_D = 0x08,
    FLAG_B = 0x10,
    FLAG_5 = 0x20,
    FLAG_V = 0x40,
    FLAG_N = 0x80,
};

// Fills the 256 disassembly formatters.
void fillDisasmTable(DisasmFormatter (&table)[256]);

static_assert(std::endian::native == std::endian::little, "CPU6510::pcHigh is pc's second byte");

class CPU6510 {
  public:
    static constexpr uint16_t kVectorNmi = 0xFFFA;
    static constexpr uint16_t kVectorReset = 0xFFFC;
    static constexpr uint16_t kVectorIrq = 0xFFFE; // IRQ and BRK

    CPU6510();
    virtual ~CPU6510() = default;

    virtual void disassembleTrap();
    virtual uint8_t read(uint16_t address);
    virtual void write(uint16_t address, uint8_t value);
    virtual void cycle();
    virtual void reset();
    virtual void jam();
    virtual bool isStalled();

    uint16_t readWord(uint16_t address);
    uint8_t readZeroPage(uint16_t address) { return read(address & 0xFF); }
    void adc(uint8_t value);
    void sbc(uint8_t value);

    DisasmFormatter disasmTable[256];
    MicroOp microcode[256][8];
    uint32_t cycles = 0;
    uint32_t irqCycle = 0;
    uint32_t nmiCycle = 0;
    uint32_t stallCycle = 0;         // the last cycle RDY held a read
    uint32_t branchOperandCycle = 0; // when the last branch read its offset
    uint8_t* ram = nullptr;
    uint8_t* rom = nullptr;
    char disasmText[80] = {};
    MicroOp microOp = MicroOp::Fetch;
    uint8_t opcode = 0;
    // The place in the opcode's row and the cycles since its fetch advance
    // together with every micro-operation, as one 16-bit step (neither byte
    // gets near a carry: a row has eight entries).
    union {
        struct {
            uint8_t microIndex;
            uint8_t opcodeCycle;
        };
        uint16_t rowStep = 0;
    };
    uint8_t dataLatch = 0;
    uint16_t addressLatch = 0;
    uint8_t prevIFlag = 0;
    bool nmiPending = false; // an NMI edge waits to be taken
    uint8_t a = 0, x = 0, y = 0, s = 0xFF, p = 0x30;
    // The program counter, and its halves in memory (a little-endian host),
    // so that a bus can find pc's page from its high byte.
    union {
        uint16_t pc = 0;
        struct {
            uint8_t pcLow;
            uint8_t pcHigh;
        };
    };
    uint16_t disasmAddr = 0;
    uint16_t instrAddr = 0;

  protected:
    static constexpr uint16_t kRowStepBoth = 0x0101; // one more of each byte
    void baseReset();
    // The I flag as the interrupt poll at this boundary sees it: CLI, SEI
    // and PLP change I in their last cycle, after the poll, so they act one
    // instruction late; the poll right after them still sees the flag from
    // before.
    uint8_t irqMaskForPoll() {
        const uint8_t current = (p & FLAG_I) ? 1 : 0;
        const uint8_t mask = kChangesIAfterPoll[opcode] ? prevIFlag : current;
        prevIFlag = current;
        return mask;
    }
    // CLI, SEI and PLP, by opcode.
    static constexpr auto kChangesIAfterPoll = [] {
        std::array<bool, 256> late{};
        late[0x58] = late[0x78] = late[0x28] = true;
        return late;
    }();

    // The engine's way to the bus: through the virtual operations, so that
    // any subclass's memory map and RDY line are used.
    struct VirtualBus {
        static uint8_t read(CPU6510& cpu, uint16_t address) { return cpu.read(address); }
        static void write(CPU6510& cpu, uint16_t address, uint8_t value) {
            cpu.write(address, value);
        }
        static bool isStalled(CPU6510& cpu) { return cpu.isStalled(); }
    };
    // One bus cycle: the micro-operation microOp (cpu/microops.h). A CPU
    // whose memory map is known at compile time passes its own Bus with the
    // same three operations, which saves the indirect calls. A Bus may also
    // decide the instruction boundary (MicroOp::Fetch) itself with
    // atBoundary(cpu), returning FetchPolled or an interrupt's first step;
    // without it Fetch is a plain opcode fetch (the caller has decided).
    template <class Bus> void execute() {
        microStep<Bus>();
        ++cycles;
    }
    // The micro-operation's work on the bus and in the registers; the cycle
    // is counted after it (execute()), on every path, held cycles included.
    template <class Bus> [[gnu::always_inline]] inline void microStep();
    template <class Bus> static constexpr bool kBusDecidesBoundary = requires(CPU6510& cpu) {
        Bus::atBoundary(cpu);
    };

    template <class Bus> uint8_t busRead(uint16_t address) { return Bus::read(*this, address); }
    template <class Bus> void busWrite(uint16_t address, uint8_t value) {
        Bus::write(*this, address, value);
    }
    // A bus may read at pc itself (readAtPc(cpu)), finding the page from
    // pc's high byte in memory instead of taking the address apart.
    template <class Bus> static constexpr bool kBusReadsAtPc = requires(CPU6510& cpu) {
        Bus::readAtPc(cpu);
    };
    template <class Bus> uint8_t busReadAtPc() {
        if constexpr (kBusReadsAtPc<Bus>)
            return Bus::readAtPc(*this);
        else
            return busRead<Bus>(pc);
    }
    // The read at pc with pc one on, as busRead(pc++) (which steps pc first).
    template <class Bus> uint8_t busReadAtPcStep() {
        if constexpr (kBusReadsAtPc<Bus>) {
            const uint8_t value = Bus::readAtPc(*this);
            ++pc;
            return value;
        } else {
            return busRead<Bus>(pc++);
        }
    }
    template <class Bus> uint8_t busReadZeroPage(uint16_t address) {
        return busRead<Bus>(address & 0xFF);
    }
    // RDY: a read cycle held by the bus owner only counts the cycle.
    template <class Bus> bool stalled() {
        if (!Bus::isStalled(*this)) return false;
        stallCycle = cycles;
        return true;
    }
    // An NMI seen by the vector fetch of a BRK or IRQ sequence (raised up to
    // the cycle that pushes pc low) takes the sequence over and counts as taken.
    uint16_t interruptVector(uint16_t own) {
        if (own == kVectorNmi || !nmiPending || cycles - nmiCycle < 2) return own;
        nmiPending = false;
        return kVectorNmi;
    }
    // The vector's high byte ends BRK, IRQ and NMI. The handler's first
    // instruction runs before the next poll: an NMI still pending counts as
    // raised now (I is set, so an IRQ waits anyway). The sequence set I
    // itself: a poll after it sees I set, even when the interrupted
    // instruction was a SEI or PLP whose own change was still due.
    void enterHandler(uint8_t vectorHigh) {
        pc = uint16_t(vectorHigh << 8 | dataLatch);
        nmiCycle = cycles;
        prevIFlag = 1;
    }
    // Common tail of a table-driven micro-operation: the next entry of the row.
    void nextMicroOp() {
        microOp = microcode[opcode][microIndex];
        rowStep = uint16_t(rowStep + kRowStepBoth);
    }
    // The last cycle of an instruction, for a micro-operation that ends every
    // row it is in: the next cycle is the boundary, without the row lookup
    // (microIndex and opcodeCycle advance as in nextMicroOp()).
    template <MicroOp kOp> void endInstruction() {
        static_assert(endsEveryRow(kOp), "a row goes on after this micro-operation");
        microOp = MicroOp::Fetch;
        rowStep = uint16_t(rowStep + kRowStepBoth);
    }
    // Opcode fetch (Fetch and FetchPolled), including the tail.
    template <class Bus> void fetchOpcode() {
        if (stalled<Bus>()) return;
        readOpcode<Bus>();
    }
    // The fetch's bus cycle once RDY has let it through.
    template <class Bus> void readOpcode() {
        const uint16_t at = pc;
        opcode = busReadAtPc<Bus>();
        instrAddr = at;
        pc = uint16_t(at + 1);
        // Entry 0 of the row, then one entry and one cycle on, as the tail
        // of every other micro-operation (written byte by byte, so that the
        // compiler stores the four bytes together).
        microOp = microcode[opcode][0];
        microIndex = 1;
        opcodeCycle = 1;
    }
    // The stack lives in page $01 of RAM and bypasses the memory map.
    void push(uint8_t value) {
        if (ram) ram[0x0100 + s] = value;
        --s;
    }
    uint8_t pull() {
        ++s;
        return ram ? ram[0x0100 + s] : 0xFF;
    }

  private:
    void setNZ(uint8_t value) { p = uint8_t((p & ~(FLAG_N | FLAG_Z)) | kNZFlags[value]); }
    // N and Z as a result byte sets them: its bit 7, and Z for zero.
    static constexpr auto kNZFlags = [] {
        std::array<uint8_t, 256> flags{};
        for (unsigned value = 0; value < 256; ++value)
            flags[value] = uint8_t((value & FLAG_N) | (value ? 0 : FLAG_Z));
        return flags;
    }();
    void setFlag(uint8_t flag, bool on) { p = on ? uint8_t(p | flag) : uint8_t(p & ~flag); }
    void compare(uint8_t reg, uint8_t value);
    void bitTest(uint8_t value);
    void arr(uint8_t value);
    void axs(uint8_t value);
    uint8_t shiftLeft(uint8_t value);
    uint8_t rotateLeft(uint8_t value);
    uint8_t shiftRight(uint8_t value);
    uint8_t rotateRight(uint8_t value);
    template <class Bus> uint8_t immediate() { return busReadAtPcStep<Bus>(); }
    template <class Bus> void branch(bool taken);
    template <class Bus> void absHighIndexedRead(uint8_t index);
    template <class Bus> void unstableStore(uint8_t value, uint8_t index);
    template <class Bus> void fetchVectorLow(uint16_t own);
    template <class Bus> void interruptOpcodeRead(MicroOp next);
};
