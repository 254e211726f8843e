// Test harness: a CPU on a flat 64 KB bus that records every access made
// through the memory-map operations (the stack bypasses them).
#pragma once
#include "cpu/cpu6510.h"
#include "cpu/cpuc64.h"

#include <cstring>
#include <vector>

struct BusAccess {
    bool write;
    uint16_t address;
    uint8_t value;
    bool operator==(const BusAccess&) const = default;
};

template <class Cpu> class RecordingBus : public Cpu {
  public:
    RecordingBus() {
        std::memset(mem, 0xEA, sizeof mem); // NOP everywhere
        this->ram = mem;
    }
    uint8_t read(uint16_t address) override {
        log.push_back({false, address, mem[address]});
        return mem[address];
    }
    void write(uint16_t address, uint8_t value) override {
        log.push_back({true, address, value});
        mem[address] = value;
    }
    bool isStalled() override { return rdyLow; }

    void load(uint16_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            mem[address++] = b;
    }
    void setVector(uint16_t vector, uint16_t target) {
        mem[vector] = uint8_t(target);
        mem[uint16_t(vector + 1)] = uint8_t(target >> 8);
    }
    // Start at an instruction boundary at pc.
    void startAt(uint16_t address) {
        this->pc = address;
        this->microOp = MicroOp::Fetch;
        log.clear();
    }
    // Runs one whole instruction (or interrupt sequence); returns its cycles.
    uint32_t step() {
        const uint32_t start = this->cycles;
        do
            this->cycle();
        while (this->microOp != MicroOp::Fetch);
        return this->cycles - start;
    }
    uint8_t stackByte(int depth) const { return mem[0x0100 + uint8_t(this->s + depth)]; }

    uint8_t mem[65536];
    std::vector<BusAccess> log;
    bool rdyLow = false;
};

// The bare engine; its reset clears ram, so the bus puts it back.
class TestCpu : public RecordingBus<CPU6510> {
  public:
    void reset() override {
        CPU6510::reset();
        ram = mem;
    }
};

// The C64 CPU's interrupt logic and reset on the flat bus instead of the C64
// map; RDY comes from the test instead of the VIC.
class TestC64 : public RecordingBus<CPUC64> {
  public:
    void reset() override {
        CPUC64::reset();
        resetRam = ram;
        ram = mem;
    }
    uint8_t* resetRam = nullptr;
};
