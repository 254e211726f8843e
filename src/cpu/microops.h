// The engine step: one bus cycle per call, one dispatch on microOp.
// Every micro-operation that reads the bus starts with the RDY test; writes,
// stack accesses and internal cycles run even while RDY is low.
//
// The step is a template over the bus it talks to: CPU6510::VirtualBus goes
// through the virtual operations (any subclass, such as a test's bus); the
// machine's own CPUs instantiate it with their memory map bound statically.
#pragma once
#include "cpu/cpu6510.h"

inline void CPU6510::compare(uint8_t reg, uint8_t value) {
    setFlag(FLAG_C, reg >= value);
    setNZ(uint8_t(reg - value));
}

inline void CPU6510::bitTest(uint8_t value) {
    p = uint8_t((p & ~(FLAG_N | FLAG_V | FLAG_Z)) | (value & (FLAG_N | FLAG_V)) |
                ((a & value) ? 0 : FLAG_Z));
}

inline uint8_t CPU6510::shiftLeft(uint8_t value) {
    setFlag(FLAG_C, value & 0x80);
    value = uint8_t(value << 1);
    setNZ(value);
    return value;
}

inline uint8_t CPU6510::rotateLeft(uint8_t value) {
    const bool carryOut = value & 0x80;
    value = uint8_t((value << 1) | (p & FLAG_C));
    setFlag(FLAG_C, carryOut);
    setNZ(value);
    return value;
}

inline uint8_t CPU6510::shiftRight(uint8_t value) {
    setFlag(FLAG_C, value & 0x01);
    value = uint8_t(value >> 1);
    setNZ(value);
    return value;
}

inline uint8_t CPU6510::rotateRight(uint8_t value) {
    const bool carryOut = value & 0x01;
    value = uint8_t((value >> 1) | ((p & FLAG_C) << 7));
    setFlag(FLAG_C, carryOut);
    setNZ(value);
    return value;
}

// ARR: AND, then ROR through the old carry; the flags (and in decimal mode a
// BCD fix-up) come from the adder that the instruction borrows.
inline void CPU6510::arr(uint8_t value) {
    const uint8_t t = a & value;
    a = uint8_t((t >> 1) | ((p & FLAG_C) << 7));
    if (!(p & FLAG_D)) {
        setNZ(a);
        setFlag(FLAG_C, a & 0x40);
        setFlag(FLAG_V, ((a >> 6) ^ (a >> 5)) & 1);
        return;
    }
    setFlag(FLAG_N, a & 0x80);
    setFlag(FLAG_Z, a == 0);
    setFlag(FLAG_V, (a ^ t) & 0x40);
    if ((t & 0x0F) + (t & 0x01) > 5) a = uint8_t((a & 0xF0) | ((a + 6) & 0x0F));
    if ((t & 0xF0) + (t & 0x10) > 0x50) {
        setFlag(FLAG_C, true);
        a = uint8_t(a + 0x60);
    } else {
        setFlag(FLAG_C, false);
    }
}

inline void CPU6510::axs(uint8_t value) {
    x &= a;
    setFlag(FLAG_C, x >= value);
    x = uint8_t(x - value);
    setNZ(x);
}

// First cycle of a conditional branch: the offset; a branch not taken skips
// the two remaining cycles of its row.
template <class Bus> inline void CPU6510::branch(bool taken) {
    dataLatch = busRead<Bus>(pc++);
    if (!taken) microIndex += 2;
}

// AHX, TAS, SHY, SHX: the stored value is ANDed with a high byte + 1, and
// when the indexing crossed a page that value also becomes the target's
// high byte. addressLatch arrives already indexed.
template <class Bus> inline void CPU6510::unstableStore(uint8_t value, uint8_t index) {
    const uint16_t base = uint16_t(addressLatch - index);
    if ((base & 0xFF) + index > 0xFF) addressLatch = uint16_t(value << 8 | (addressLatch & 0xFF));
    busWrite<Bus>(addressLatch, value);
}

template <class Bus> void CPU6510::execute() {
    // Helpers for the byte halves of the latches and the program counter.
    auto setLow = [](uint16_t& word, uint8_t v) { word = uint16_t((word & 0xFF00) | v); };
    auto setHigh = [](uint16_t& word, uint8_t v) { word = uint16_t((word & 0x00FF) | v << 8); };
    // The address the indexing reaches before its carry into the high byte.
    auto unfixed = [this](uint8_t index) {
        return uint16_t((addressLatch & 0xFF00) | ((addressLatch + index) & 0xFF));
    };

    switch (microOp) {
    // ---- sequencing ----
    case 6:
    case 151: fetchOpcode<Bus>(); return;
    case 12:
    case 152:
        pc = uint16_t(pc - 1);
        jam();
        if (microIndex == 0) {
            // jam() has reset the CPU: the next cycle fetches at the reset target.
            microOp = MICRO_FETCH;
            ++cycles;
            return;
        }
        break;
    case 43:
    case 52:
    case 59:
    case 74:
    case 82: break; // internal cycles
    case 77: ++pc; break;

    // ---- addressing ----
    case 7:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(pc++);
        break;
    case 23:
        if (stalled<Bus>()) return;
        setLow(addressLatch, busRead<Bus>(pc++));
        break;
    case 24:
    case 37:
    case 41:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busRead<Bus>(pc++));
        break;
    case 35:
    case 39: {
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busRead<Bus>(pc++));
        const uint8_t index = microOp == 35 ? y : x;
        if ((addressLatch & 0xFF) + index <= 0xFF) {
            addressLatch = uint16_t(addressLatch + index);
            ++microIndex; // no page crossed: no fix-up cycle
        }
        break;
    }
    case 30:
    case 32:
    case 36:
    case 38:
        if (stalled<Bus>()) return;
        busRead<Bus>(unfixed(y));
        addressLatch = uint16_t(addressLatch + y);
        break;
    case 40:
    case 42:
        if (stalled<Bus>()) return;
        busRead<Bus>(unfixed(x));
        addressLatch = uint16_t(addressLatch + x);
        break;
    case 8:
        if (stalled<Bus>()) return;
        busReadZeroPage<Bus>(dataLatch);
        dataLatch = uint8_t(dataLatch + x);
        break;
    case 9:
    case 28:
        if (stalled<Bus>()) return;
        setLow(addressLatch, busReadZeroPage<Bus>(dataLatch));
        break;
    case 10:
    case 31:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busReadZeroPage<Bus>(uint8_t(dataLatch + 1)));
        break;
    case 29:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busReadZeroPage<Bus>(uint8_t(dataLatch + 1)));
        if ((addressLatch & 0xFF) + y <= 0xFF) {
            addressLatch = uint16_t(addressLatch + y);
            ++microIndex;
        }
        break;
    case 33:
        if (stalled<Bus>()) return;
        busReadZeroPage<Bus>(dataLatch);
        addressLatch = uint8_t(dataLatch + x);
        break;
    case 104:
        if (stalled<Bus>()) return;
        busReadZeroPage<Bus>(dataLatch);
        addressLatch = uint8_t(dataLatch + y);
        break;
    case 16:
        if (stalled<Bus>()) return;
        addressLatch = dataLatch;
        dataLatch = busRead<Bus>(addressLatch);
        break;
    case 13:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(addressLatch);
        break;
    case 15:
        busWrite<Bus>(addressLatch, dataLatch);
        break;

        // ---- reading operations: immediate, zero page, effective address ----
#define READ_OP(imm, zp, al, effect)                                                               \
    case imm: {                                                                                    \
        if (stalled<Bus>()) return;                                                                \
        const uint8_t v = immediate<Bus>();                                                        \
        effect;                                                                                    \
        break;                                                                                     \
    }                                                                                              \
    case zp: {                                                                                     \
        if (stalled<Bus>()) return;                                                                \
        const uint8_t v = busReadZeroPage<Bus>(dataLatch);                                         \
        effect;                                                                                    \
        break;                                                                                     \
    }                                                                                              \
    case al: {                                                                                     \
        if (stalled<Bus>()) return;                                                                \
        const uint8_t v = busRead<Bus>(addressLatch);                                              \
        effect;                                                                                    \
        break;                                                                                     \
    }
        READ_OP(20, 17, 11, setNZ(a |= v))
        READ_OP(54, 50, 47, setNZ(a &= v))
        READ_OP(68, 65, 63, setNZ(a ^= v))
        READ_OP(84, 80, 78, adc(v))
        READ_OP(147, 144, 141, sbc(v))
        READ_OP(134, 131, 128, compare(a, v))
        READ_OP(140, 143, 148, compare(x, v))
        READ_OP(127, 130, 137, compare(y, v))
        READ_OP(119, 115, 111, setNZ(a = v))
        READ_OP(112, 116, 123, setNZ(x = v))
        READ_OP(110, 114, 122, setNZ(y = v))
#undef READ_OP
    case 49:
        if (stalled<Bus>()) return;
        bitTest(busReadZeroPage<Bus>(dataLatch));
        break;
    case 56:
        if (stalled<Bus>()) return;
        bitTest(busRead<Bus>(addressLatch));
        break;
    case 117:
        if (stalled<Bus>()) return;
        setNZ(a = x = busReadZeroPage<Bus>(dataLatch));
        break;
    case 113:
        if (stalled<Bus>()) return;
        setNZ(a = x = busRead<Bus>(addressLatch));
        break;
    case 126:
        if (stalled<Bus>()) return;
        s &= busRead<Bus>(addressLatch);
        setNZ(a = x = s);
        break;
    case 22:
        if (stalled<Bus>()) return;
        setNZ(a &= immediate<Bus>());
        setFlag(FLAG_C, a & FLAG_N);
        break;
    case 70:
        if (stalled<Bus>()) return;
        a &= immediate<Bus>();
        a = shiftRight(a);
        break;
    case 86:
        if (stalled<Bus>()) return;
        arr(immediate<Bus>());
        break;
    case 99:
        if (stalled<Bus>()) return;
        setNZ(a = uint8_t((a | 0xEE) & x & immediate<Bus>()));
        break;
    case 121:
        if (stalled<Bus>()) return;
        setNZ(a = x = uint8_t((a | 0xEE) & immediate<Bus>()));
        break;
    case 136:
        if (stalled<Bus>()) return;
        axs(immediate<Bus>());
        break;

    // ---- read-modify-write: the old value is written back first ----
    case 18:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = shiftLeft(dataLatch);
        break;
    case 51:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = rotateLeft(dataLatch);
        break;
    case 66:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = shiftRight(dataLatch);
        break;
    case 81:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = rotateRight(dataLatch);
        break;
    case 145:
        busWrite<Bus>(addressLatch, dataLatch);
        setNZ(++dataLatch);
        break;
    case 132:
        busWrite<Bus>(addressLatch, dataLatch);
        setNZ(--dataLatch);
        break;
    case 14:
        busWrite<Bus>(addressLatch, dataLatch);
        setFlag(FLAG_C, dataLatch & 0x80);
        dataLatch = uint8_t(dataLatch << 1);
        setNZ(a |= dataLatch);
        break;
    case 48: {
        busWrite<Bus>(addressLatch, dataLatch);
        const bool carryOut = dataLatch & 0x80;
        dataLatch = uint8_t((dataLatch << 1) | (p & FLAG_C));
        setFlag(FLAG_C, carryOut);
        setNZ(a &= dataLatch);
        break;
    }
    case 64:
        busWrite<Bus>(addressLatch, dataLatch);
        setFlag(FLAG_C, dataLatch & 0x01);
        dataLatch = uint8_t(dataLatch >> 1);
        setNZ(a ^= dataLatch);
        break;
    case 79: {
        busWrite<Bus>(addressLatch, dataLatch);
        const bool carryOut = dataLatch & 0x01;
        dataLatch = uint8_t((dataLatch >> 1) | ((p & FLAG_C) << 7));
        setFlag(FLAG_C, carryOut);
        adc(dataLatch);
        break;
    }
    case 129:
        busWrite<Bus>(addressLatch, dataLatch);
        compare(a, --dataLatch);
        break;
    case 142:
        busWrite<Bus>(addressLatch, dataLatch);
        sbc(++dataLatch);
        break;

    // ---- stores ----
    case 91: busWrite<Bus>(addressLatch, a); break;
    case 101: busWrite<Bus>(addressLatch, x); break;
    case 100: busWrite<Bus>(addressLatch, y); break;
    case 92: busWrite<Bus>(addressLatch, a & x); break;
    case 94:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, a);
        break;
    case 95:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, x);
        break;
    case 93:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, y);
        break;
    case 96:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, a & x);
        break;
    case 103: {
        const uint16_t base = uint16_t(addressLatch - y);
        unstableStore<Bus>(uint8_t(a & x & ((base >> 8) + 1)), y);
        break;
    }
    case 107:
        unstableStore<Bus>(uint8_t(a & x & ((addressLatch >> 8) + 1)), y);
        s = a & x;
        break;
    case 108: unstableStore<Bus>(uint8_t(y & ((addressLatch >> 8) + 1)), x); break;
    case 109:
        unstableStore<Bus>(uint8_t(x & ((addressLatch >> 8) + 1)), y);
        break;

        // ---- implied: each makes a dummy read at pc ----
#define IMPLIED(n, effect)                                                                         \
    case n:                                                                                        \
        if (stalled<Bus>()) return;                                                                \
        busRead<Bus>(pc);                                                                          \
        effect;                                                                                    \
        break;
        IMPLIED(0, (void)0)
        IMPLIED(21, a = shiftLeft(a))
        IMPLIED(55, a = rotateLeft(a))
        IMPLIED(69, a = shiftRight(a))
        IMPLIED(85, a = rotateRight(a))
        IMPLIED(34, p &= ~FLAG_C)
        IMPLIED(58, p |= FLAG_C)
        IMPLIED(73, prevIFlag = (p & FLAG_I) ? 1 : 0; p &= ~FLAG_I)
        IMPLIED(90, prevIFlag = (p & FLAG_I) ? 1 : 0; p |= FLAG_I)
        IMPLIED(125, p &= ~FLAG_V)
        IMPLIED(139, p &= ~FLAG_D)
        IMPLIED(150, p |= FLAG_D)
        IMPLIED(97, setNZ(--y))
        IMPLIED(133, setNZ(++y))
        IMPLIED(135, setNZ(--x))
        IMPLIED(146, setNZ(++x))
        IMPLIED(98, setNZ(a = x))
        IMPLIED(105, setNZ(a = y))
        IMPLIED(118, setNZ(y = a))
        IMPLIED(120, setNZ(x = a))
        IMPLIED(106, setNZ(x = s))
        IMPLIED(153, s = x)
#undef IMPLIED

    // ---- stack and control ----
    case 1:
        p |= FLAG_B;
        push(uint8_t(pc >> 8));
        break;
    case 2: push(uint8_t(pc)); break;
    case 3:
        push(p | FLAG_5);
        p |= FLAG_I;
        break;
    case 4:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(0xFFFE);
        break;
    case 5:
        if (stalled<Bus>()) return;
        pc = uint16_t(busRead<Bus>(0xFFFF) << 8 | dataLatch);
        break;
    case 19:
        p |= FLAG_B;
        push(p | FLAG_5);
        break;
    case 67: push(a); break;
    case 53:
    case 60: p = pull() | FLAG_5; break;
    case 83: setNZ(a = pull()); break;
    case 44: push(uint8_t(pc >> 8)); break;
    case 45: push(uint8_t(pc)); break;
    case 46:
        if (stalled<Bus>()) return;
        addressLatch = uint16_t(busRead<Bus>(pc) << 8 | dataLatch);
        pc = addressLatch;
        break;
    case 61:
    case 75: setLow(pc, pull()); break;
    case 62:
    case 76: setHigh(pc, pull()); break;
    case 71:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busRead<Bus>(pc));
        pc = addressLatch;
        break;
    case 87:
        if (stalled<Bus>()) return;
        setLow(pc, busRead<Bus>(addressLatch));
        break;
    case 88:
        if (stalled<Bus>()) return;
        // The pointer's high byte comes from the same page.
        setHigh(pc, busRead<Bus>(uint16_t((addressLatch & 0xFF00) | ((addressLatch + 1) & 0xFF))));
        break;

    // ---- branches ----
    case 25:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_N));
        break;
    case 57:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_N);
        break;
    case 72:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_V));
        break;
    case 89:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_V);
        break;
    case 102:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_C));
        break;
    case 124:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_C);
        break;
    case 138:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_Z));
        break;
    case 149:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_Z);
        break;
    case 26:
        if (stalled<Bus>()) return;
        busRead<Bus>(pc);
        addressLatch = uint16_t(pc + int8_t(dataLatch));
        if ((addressLatch >> 8) == (pc >> 8)) {
            // A taken branch within its page delays interrupt recognition by
            // one cycle.
            ++irqCycle;
            ++nmiCycle;
            ++microIndex;
            pc = addressLatch;
        }
        break;
    case 27:
        if (stalled<Bus>()) return;
        busRead<Bus>(uint16_t((pc & 0xFF00) | (addressLatch & 0xFF)));
        pc = addressLatch;
        break;

    // ---- interrupt sequences: own sequencing, no row, no tail ----
    case 154:
    case 161:
    case 155:
    case 162:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(pc); // the opcode that is not executed
        ++microOp;
        ++cycles;
        return;
    case 156:
    case 163:
        push(uint8_t(pc >> 8));
        ++microOp;
        ++cycles;
        return;
    case 157:
    case 164:
        push(uint8_t(pc));
        ++microOp;
        ++cycles;
        return;
    case 158:
    case 165:
        push(uint8_t((p & ~FLAG_B) | FLAG_5));
        p |= FLAG_I;
        ++microOp;
        ++cycles;
        return;
    case 159:
    case 166:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(microOp == 159 ? 0xFFFA : 0xFFFE);
        ++microOp;
        ++cycles;
        return;
    case 160:
    case 167:
        if (stalled<Bus>()) return;
        pc = uint16_t(busRead<Bus>(microOp == 160 ? 0xFFFB : 0xFFFF) << 8 | dataLatch);
        microOp = MICRO_FETCH;
        ++cycles;
        return;

    default: break; // not reached: every number 0-167 is handled above
    }
    nextMicroOp();
}
