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

    using enum MicroOp;
    switch (microOp) {
    // ---- sequencing ----
    case Fetch:
    case FetchPolled: fetchOpcode<Bus>(); return;
    case Kil:
    case Trap:
        pc = uint16_t(pc - 1);
        jam();
        if (microIndex == 0) {
            // jam() has reset the CPU: the next cycle fetches at the reset target.
            microOp = Fetch;
            ++cycles;
            return;
        }
        break;
    case JsrInternal:
    case PlpInternal:
    case RtiInternal:
    case RtsInternal:
    case PlaInternal: break; // internal cycles
    case RtsIncPc: ++pc; break;

    // ---- addressing ----
    case ReadOperand:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(pc++);
        break;
    case AbsLow:
        if (stalled<Bus>()) return;
        setLow(addressLatch, busRead<Bus>(pc++));
        break;
    case AbsHigh:
    case AbsHighIndexY:
    case AbsHighIndexX:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busRead<Bus>(pc++));
        break;
    case AbsHighIndexYRead:
    case AbsHighIndexXRead: {
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busRead<Bus>(pc++));
        const uint8_t index = microOp == AbsHighIndexYRead ? y : x;
        if ((addressLatch & 0xFF) + index <= 0xFF) {
            addressLatch = uint16_t(addressLatch + index);
            ++microIndex; // no page crossed: no fix-up cycle
        }
        break;
    }
    case IndYFixRead:
    case IndYFix:
    case AbsFixYRead:
    case AbsFixY:
        if (stalled<Bus>()) return;
        busRead<Bus>(unfixed(y));
        addressLatch = uint16_t(addressLatch + y);
        break;
    case AbsFixXRead:
    case AbsFixX:
        if (stalled<Bus>()) return;
        busRead<Bus>(unfixed(x));
        addressLatch = uint16_t(addressLatch + x);
        break;
    case IndXDummyRead:
        if (stalled<Bus>()) return;
        busReadZeroPage<Bus>(dataLatch);
        dataLatch = uint8_t(dataLatch + x);
        break;
    case IndXPointerLow:
    case IndYPointerLow:
        if (stalled<Bus>()) return;
        setLow(addressLatch, busReadZeroPage<Bus>(dataLatch));
        break;
    case IndXPointerHigh:
    case IndYPointerHigh:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busReadZeroPage<Bus>(uint8_t(dataLatch + 1)));
        break;
    case IndYPointerHighRead:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busReadZeroPage<Bus>(uint8_t(dataLatch + 1)));
        if ((addressLatch & 0xFF) + y <= 0xFF) {
            addressLatch = uint16_t(addressLatch + y);
            ++microIndex;
        }
        break;
    case ZpIndexX:
        if (stalled<Bus>()) return;
        busReadZeroPage<Bus>(dataLatch);
        addressLatch = uint8_t(dataLatch + x);
        break;
    case ZpIndexY:
        if (stalled<Bus>()) return;
        busReadZeroPage<Bus>(dataLatch);
        addressLatch = uint8_t(dataLatch + y);
        break;
    case ReadZpToAddr:
        if (stalled<Bus>()) return;
        addressLatch = dataLatch;
        dataLatch = busRead<Bus>(addressLatch);
        break;
    case ReadAddr:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(addressLatch);
        break;
    case WriteBack:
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
        READ_OP(OraImm, OraZp, OraAddr, setNZ(a |= v))
        READ_OP(AndImm, AndZp, AndAddr, setNZ(a &= v))
        READ_OP(EorImm, EorZp, EorAddr, setNZ(a ^= v))
        READ_OP(AdcImm, AdcZp, AdcAddr, adc(v))
        READ_OP(SbcImm, SbcZp, SbcAddr, sbc(v))
        READ_OP(CmpImm, CmpZp, CmpAddr, compare(a, v))
        READ_OP(CpxImm, CpxZp, CpxAddr, compare(x, v))
        READ_OP(CpyImm, CpyZp, CpyAddr, compare(y, v))
        READ_OP(LdaImm, LdaZp, LdaAddr, setNZ(a = v))
        READ_OP(LdxImm, LdxZp, LdxAddr, setNZ(x = v))
        READ_OP(LdyImm, LdyZp, LdyAddr, setNZ(y = v))
#undef READ_OP
    case BitZp:
        if (stalled<Bus>()) return;
        bitTest(busReadZeroPage<Bus>(dataLatch));
        break;
    case BitAddr:
        if (stalled<Bus>()) return;
        bitTest(busRead<Bus>(addressLatch));
        break;
    case LaxZp:
        if (stalled<Bus>()) return;
        setNZ(a = x = busReadZeroPage<Bus>(dataLatch));
        break;
    case LaxAddr:
        if (stalled<Bus>()) return;
        setNZ(a = x = busRead<Bus>(addressLatch));
        break;
    case LasAddr:
        if (stalled<Bus>()) return;
        s &= busRead<Bus>(addressLatch);
        setNZ(a = x = s);
        break;
    case AncImm:
        if (stalled<Bus>()) return;
        setNZ(a &= immediate<Bus>());
        setFlag(FLAG_C, a & FLAG_N);
        break;
    case AlrImm:
        if (stalled<Bus>()) return;
        a &= immediate<Bus>();
        a = shiftRight(a);
        break;
    case ArrImm:
        if (stalled<Bus>()) return;
        arr(immediate<Bus>());
        break;
    case AneImm:
        if (stalled<Bus>()) return;
        setNZ(a = uint8_t((a | 0xEE) & x & immediate<Bus>()));
        break;
    case LxaImm:
        if (stalled<Bus>()) return;
        setNZ(a = x = uint8_t((a | 0xEE) & immediate<Bus>()));
        break;
    case AxsImm:
        if (stalled<Bus>()) return;
        axs(immediate<Bus>());
        break;

    // ---- read-modify-write: the old value is written back first ----
    case AslModify:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = shiftLeft(dataLatch);
        break;
    case RolModify:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = rotateLeft(dataLatch);
        break;
    case LsrModify:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = shiftRight(dataLatch);
        break;
    case RorModify:
        busWrite<Bus>(addressLatch, dataLatch);
        dataLatch = rotateRight(dataLatch);
        break;
    case IncModify:
        busWrite<Bus>(addressLatch, dataLatch);
        setNZ(++dataLatch);
        break;
    case DecModify:
        busWrite<Bus>(addressLatch, dataLatch);
        setNZ(--dataLatch);
        break;
    case SloModify:
        busWrite<Bus>(addressLatch, dataLatch);
        setFlag(FLAG_C, dataLatch & 0x80);
        dataLatch = uint8_t(dataLatch << 1);
        setNZ(a |= dataLatch);
        break;
    case RlaModify: {
        busWrite<Bus>(addressLatch, dataLatch);
        const bool carryOut = dataLatch & 0x80;
        dataLatch = uint8_t((dataLatch << 1) | (p & FLAG_C));
        setFlag(FLAG_C, carryOut);
        setNZ(a &= dataLatch);
        break;
    }
    case SreModify:
        busWrite<Bus>(addressLatch, dataLatch);
        setFlag(FLAG_C, dataLatch & 0x01);
        dataLatch = uint8_t(dataLatch >> 1);
        setNZ(a ^= dataLatch);
        break;
    case RraModify: {
        busWrite<Bus>(addressLatch, dataLatch);
        const bool carryOut = dataLatch & 0x01;
        dataLatch = uint8_t((dataLatch >> 1) | ((p & FLAG_C) << 7));
        setFlag(FLAG_C, carryOut);
        adc(dataLatch);
        break;
    }
    case DcpModify:
        busWrite<Bus>(addressLatch, dataLatch);
        compare(a, --dataLatch);
        break;
    case IscModify:
        busWrite<Bus>(addressLatch, dataLatch);
        sbc(++dataLatch);
        break;

    // ---- stores ----
    case StaAddr: busWrite<Bus>(addressLatch, a); break;
    case StxAddr: busWrite<Bus>(addressLatch, x); break;
    case StyAddr: busWrite<Bus>(addressLatch, y); break;
    case SaxAddr: busWrite<Bus>(addressLatch, a & x); break;
    case StaZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, a);
        break;
    case StxZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, x);
        break;
    case StyZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, y);
        break;
    case SaxZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, a & x);
        break;
    case Sha: {
        const uint16_t base = uint16_t(addressLatch - y);
        unstableStore<Bus>(uint8_t(a & x & ((base >> 8) + 1)), y);
        break;
    }
    case Tas:
        unstableStore<Bus>(uint8_t(a & x & ((addressLatch >> 8) + 1)), y);
        s = a & x;
        break;
    case Shy: unstableStore<Bus>(uint8_t(y & ((addressLatch >> 8) + 1)), x); break;
    case Shx:
        unstableStore<Bus>(uint8_t(x & ((addressLatch >> 8) + 1)), y);
        break;

        // ---- implied: each makes a dummy read at pc ----
#define IMPLIED(n, effect)                                                                         \
    case n:                                                                                        \
        if (stalled<Bus>()) return;                                                                \
        busRead<Bus>(pc);                                                                          \
        effect;                                                                                    \
        break;
        IMPLIED(DummyReadPc, (void)0)
        IMPLIED(AslA, a = shiftLeft(a))
        IMPLIED(RolA, a = rotateLeft(a))
        IMPLIED(LsrA, a = shiftRight(a))
        IMPLIED(RorA, a = rotateRight(a))
        IMPLIED(Clc, p &= ~FLAG_C)
        IMPLIED(Sec, p |= FLAG_C)
        IMPLIED(Cli, prevIFlag = (p & FLAG_I) ? 1 : 0; p &= ~FLAG_I)
        IMPLIED(Sei, prevIFlag = (p & FLAG_I) ? 1 : 0; p |= FLAG_I)
        IMPLIED(Clv, p &= ~FLAG_V)
        IMPLIED(Cld, p &= ~FLAG_D)
        IMPLIED(Sed, p |= FLAG_D)
        IMPLIED(Dey, setNZ(--y))
        IMPLIED(Iny, setNZ(++y))
        IMPLIED(Dex, setNZ(--x))
        IMPLIED(Inx, setNZ(++x))
        IMPLIED(Txa, setNZ(a = x))
        IMPLIED(Tya, setNZ(a = y))
        IMPLIED(Tay, setNZ(y = a))
        IMPLIED(Tax, setNZ(x = a))
        IMPLIED(Tsx, setNZ(x = s))
        IMPLIED(Txs, s = x)
#undef IMPLIED

    // ---- stack and control ----
    case BrkPushPch:
        p |= FLAG_B;
        push(uint8_t(pc >> 8));
        break;
    case BrkPushPcl: push(uint8_t(pc)); break;
    case BrkPushP:
        push(p | FLAG_5);
        p |= FLAG_I;
        break;
    case BrkVectorLow:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(0xFFFE);
        break;
    case BrkVectorHigh:
        if (stalled<Bus>()) return;
        pc = uint16_t(busRead<Bus>(0xFFFF) << 8 | dataLatch);
        break;
    case PhpPush:
        p |= FLAG_B;
        push(p | FLAG_5);
        break;
    case PhaPush: push(a); break;
    case PlpPull:
    case RtiPullP: p = pull() | FLAG_5; break;
    case PlaPull: setNZ(a = pull()); break;
    case JsrPushPch: push(uint8_t(pc >> 8)); break;
    case JsrPushPcl: push(uint8_t(pc)); break;
    case JsrHigh:
        if (stalled<Bus>()) return;
        addressLatch = uint16_t(busRead<Bus>(pc) << 8 | dataLatch);
        pc = addressLatch;
        break;
    case RtiPullPcl:
    case RtsPullPcl: setLow(pc, pull()); break;
    case RtiPullPch:
    case RtsPullPch: setHigh(pc, pull()); break;
    case JmpHigh:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busRead<Bus>(pc));
        pc = addressLatch;
        break;
    case JmpIndirectLow:
        if (stalled<Bus>()) return;
        setLow(pc, busRead<Bus>(addressLatch));
        break;
    case JmpIndirectHigh:
        if (stalled<Bus>()) return;
        // The pointer's high byte comes from the same page.
        setHigh(pc, busRead<Bus>(uint16_t((addressLatch & 0xFF00) | ((addressLatch + 1) & 0xFF))));
        break;

    // ---- branches ----
    case Bpl:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_N));
        break;
    case Bmi:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_N);
        break;
    case Bvc:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_V));
        break;
    case Bvs:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_V);
        break;
    case Bcc:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_C));
        break;
    case Bcs:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_C);
        break;
    case Bne:
        if (stalled<Bus>()) return;
        branch<Bus>(!(p & FLAG_Z));
        break;
    case Beq:
        if (stalled<Bus>()) return;
        branch<Bus>(p & FLAG_Z);
        break;
    case BranchTaken:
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
    case BranchFixPage:
        if (stalled<Bus>()) return;
        busRead<Bus>(uint16_t((pc & 0xFF00) | (addressLatch & 0xFF)));
        pc = addressLatch;
        break;

    // ---- interrupt sequences: own sequencing, no row, no tail ----
    case NmiOpcodeRead:
    case IrqOpcodeRead:
    case NmiOpcodeReread:
    case IrqOpcodeReread:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(pc); // the opcode that is not executed
        nextSequenceStep();
        return;
    case NmiPushPch:
    case IrqPushPch:
        push(uint8_t(pc >> 8));
        nextSequenceStep();
        return;
    case NmiPushPcl:
    case IrqPushPcl:
        push(uint8_t(pc));
        nextSequenceStep();
        return;
    case NmiPushP:
    case IrqPushP:
        push(uint8_t((p & ~FLAG_B) | FLAG_5));
        p |= FLAG_I;
        nextSequenceStep();
        return;
    case NmiVectorLow:
    case IrqVectorLow:
        if (stalled<Bus>()) return;
        dataLatch = busRead<Bus>(microOp == NmiVectorLow ? 0xFFFA : 0xFFFE);
        nextSequenceStep();
        return;
    case NmiVectorHigh:
    case IrqVectorHigh:
        if (stalled<Bus>()) return;
        pc = uint16_t(busRead<Bus>(microOp == NmiVectorHigh ? 0xFFFB : 0xFFFF) << 8 | dataLatch);
        microOp = Fetch;
        ++cycles;
        return;

    default: break; // not reached: every micro-operation is handled above
    }
    nextMicroOp();
}
