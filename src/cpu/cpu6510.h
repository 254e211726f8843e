// CPU6510: cycle-stepped 6510/6502 micro-operation engine shared by the C64
// and the 1541. One call of cycle() is one bus cycle.
#pragma once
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

constexpr uint8_t MICRO_FETCH = 6; // instruction boundary

class CPU6510 {
public:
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
    uint8_t microcode[256][8];
    uint32_t cycles = 0;
    uint32_t irqCycle = 0;
    uint32_t nmiCycle = 0;
    uint8_t* ram = nullptr;
    uint8_t* rom = nullptr;
    char disasmText[80] = {};
    uint8_t microOp = MICRO_FETCH;
    uint8_t opcode = 0;
    uint8_t microIndex = 0;
    uint8_t opcodeCycle = 0;
    uint8_t dataLatch = 0;
    uint16_t addressLatch = 0;
    uint8_t prevIFlag = 0;
    uint8_t a = 0, x = 0, y = 0, s = 0xFF, p = 0x30;
    uint16_t pc = 0;
    uint16_t disasmAddr = 0;
    uint16_t instrAddr = 0;

protected:
    void baseReset();
};
