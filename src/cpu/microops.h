// The engine step: one bus cycle per call, one dispatch on microOp.
// Every micro-operation that reads the bus (internal cycles and stack pulls,
// which read too, included) starts with the RDY test; writes run even while
// RDY is low.
//
// The step is a template over the bus it talks to: CPU6510::VirtualBus goes
// through the virtual operations (any subclass, such as a test's bus); the
// machine's own CPUs instantiate it with their memory map bound statically.
#pragma once
#include "cpu/cpu6510.h"

// ANE and LXA OR the accumulator with a constant before the AND: what the
// unstable bus of these opcodes settles to on the C64's 6510.
constexpr uint8_t kAneMagic = 0xEF;
constexpr uint8_t kLxaMagic = 0xEE;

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
    branchOperandCycle = cycles;
    dataLatch = busReadAtPcStep<Bus>();
    if (!taken) microIndex += 2;
}

// Absolute indexed read, high byte: without a page crossed the fix-up cycle
// is skipped.
template <class Bus> inline void CPU6510::absHighIndexedRead(uint8_t index) {
    addressLatch = uint16_t((addressLatch & 0x00FF) | busReadAtPcStep<Bus>() << 8);
    if ((addressLatch & 0xFF) + index <= 0xFF) {
        addressLatch = uint16_t(addressLatch + index);
        ++microIndex; // no page crossed: no fix-up cycle
    }
}

// SHA, TAS, SHY, SHX: the register value meets the high byte of the
// unindexed base address + 1 on the internal bus and is stored ANDed with
// it; when RDY held the fix-up read just before this write cycle, that byte
// is gone and the register is stored as it is. When the indexing crossed a
// page, the stored value also becomes the target's high byte.
// addressLatch arrives already indexed.
template <class Bus> inline void CPU6510::unstableStore(uint8_t value, uint8_t index) {
    const uint16_t base = uint16_t(addressLatch - index);
    const bool fixUpHeld = cycles - stallCycle == 2;
    if (!fixUpHeld) value &= uint8_t((base >> 8) + 1);
    if ((base & 0xFF) + index > 0xFF) addressLatch = uint16_t(value << 8 | (addressLatch & 0xFF));
    busWrite<Bus>(addressLatch, value);
}

// Vector low byte of BRK, IRQ or NMI; an NMI may take BRK and IRQ over.
template <class Bus> inline void CPU6510::fetchVectorLow(uint16_t own) {
    addressLatch = interruptVector(own);
    dataLatch = busRead<Bus>(addressLatch);
}

// The two reads of an interrupt sequence at pc: the opcode that is not executed.
template <class Bus> inline void CPU6510::interruptOpcodeRead(MicroOp next) {
    if (stalled<Bus>()) return;
    dataLatch = busReadAtPc<Bus>();
    microOp = next;
}

template <class Bus> inline void CPU6510::microStep() {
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
        if constexpr (kBusDecidesBoundary<Bus>) {
            const MicroOp start = Bus::atBoundary(*this);
            if (start != FetchPolled) {
                static_assert(uint8_t(NmiOpcodeReread) == uint8_t(NmiOpcodeRead) + 1 &&
                              uint8_t(IrqOpcodeReread) == uint8_t(IrqOpcodeRead) + 1);
                microOp = start;
                interruptOpcodeRead<Bus>(MicroOp(uint8_t(start) + 1));
                return;
            }
            // A fetch held by RDY goes on as FetchPolled: the poll is done.
            if (stalled<Bus>()) {
                microOp = FetchPolled;
                return;
            }
            readOpcode<Bus>();
            return;
        }
        [[fallthrough]];
    case FetchPolled: fetchOpcode<Bus>(); return;
    case Kil:
    case Trap:
        pc = uint16_t(pc - 1); // back on the KIL opcode
        jam();
        if (microOp == Halted) return;
        break;
    case Halted:
        return; // no bus cycle until reset
    // Internal cycles read the stack or pc: RDY holds them like any read.
    case JsrInternal:
    case PlpInternal:
    case RtiInternal:
    case RtsInternal:
    case PlaInternal:
        if (stalled<Bus>()) return;
        break;
    case RtsIncPc:
        if (stalled<Bus>()) return;
        ++pc;
        return endInstruction<RtsIncPc>();

    // ---- addressing ----
    case ReadOperand:
        if (stalled<Bus>()) return;
        dataLatch = busReadAtPcStep<Bus>();
        break;
    case AbsLow:
        if (stalled<Bus>()) return;
        setLow(addressLatch, busReadAtPcStep<Bus>());
        break;
    case AbsHigh:
    case AbsHighIndexY:
    case AbsHighIndexX:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busReadAtPcStep<Bus>());
        break;
    case AbsHighIndexYRead:
        if (stalled<Bus>()) return;
        absHighIndexedRead<Bus>(y);
        break;
    case AbsHighIndexXRead:
        if (stalled<Bus>()) return;
        absHighIndexedRead<Bus>(x);
        break;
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
        return endInstruction<WriteBack>();

        // ---- reading operations: immediate, zero page, effective address ----
#define READ_OP(imm, zp, al, effect)                                                               \
    case imm: {                                                                                    \
        if (stalled<Bus>()) return;                                                                \
        const uint8_t v = immediate<Bus>();                                                        \
        effect;                                                                                    \
        return endInstruction<imm>();                                                              \
    }                                                                                              \
    case zp: {                                                                                     \
        if (stalled<Bus>()) return;                                                                \
        const uint8_t v = busReadZeroPage<Bus>(dataLatch);                                         \
        effect;                                                                                    \
        return endInstruction<zp>();                                                               \
    }                                                                                              \
    case al: {                                                                                     \
        if (stalled<Bus>()) return;                                                                \
        const uint8_t v = busRead<Bus>(addressLatch);                                              \
        effect;                                                                                    \
        return endInstruction<al>();                                                               \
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
        return endInstruction<BitZp>();
    case BitAddr:
        if (stalled<Bus>()) return;
        bitTest(busRead<Bus>(addressLatch));
        return endInstruction<BitAddr>();
    case LaxZp:
        if (stalled<Bus>()) return;
        setNZ(a = x = busReadZeroPage<Bus>(dataLatch));
        return endInstruction<LaxZp>();
    case LaxAddr:
        if (stalled<Bus>()) return;
        setNZ(a = x = busRead<Bus>(addressLatch));
        return endInstruction<LaxAddr>();
    case LasAddr:
        if (stalled<Bus>()) return;
        s &= busRead<Bus>(addressLatch);
        setNZ(a = x = s);
        return endInstruction<LasAddr>();
    case AncImm:
        if (stalled<Bus>()) return;
        setNZ(a &= immediate<Bus>());
        setFlag(FLAG_C, a & FLAG_N);
        return endInstruction<AncImm>();
    case AlrImm:
        if (stalled<Bus>()) return;
        a &= immediate<Bus>();
        a = shiftRight(a);
        return endInstruction<AlrImm>();
    case ArrImm:
        if (stalled<Bus>()) return;
        arr(immediate<Bus>());
        return endInstruction<ArrImm>();
    case AneImm:
        if (stalled<Bus>()) return;
        setNZ(a = uint8_t((a | kAneMagic) & x & immediate<Bus>()));
        return endInstruction<AneImm>();
    case LxaImm:
        if (stalled<Bus>()) return;
        setNZ(a = x = uint8_t((a | kLxaMagic) & immediate<Bus>()));
        return endInstruction<LxaImm>();
    case AxsImm:
        if (stalled<Bus>()) return;
        axs(immediate<Bus>());
        return endInstruction<AxsImm>();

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
    case StaAddr: busWrite<Bus>(addressLatch, a); return endInstruction<StaAddr>();
    case StxAddr: busWrite<Bus>(addressLatch, x); return endInstruction<StxAddr>();
    case StyAddr: busWrite<Bus>(addressLatch, y); return endInstruction<StyAddr>();
    case SaxAddr: busWrite<Bus>(addressLatch, a & x); return endInstruction<SaxAddr>();
    case StaZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, a);
        return endInstruction<StaZp>();
    case StxZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, x);
        return endInstruction<StxZp>();
    case StyZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, y);
        return endInstruction<StyZp>();
    case SaxZp:
        addressLatch = dataLatch;
        busWrite<Bus>(addressLatch, a & x);
        return endInstruction<SaxZp>();
    case Sha: unstableStore<Bus>(a & x, y); return endInstruction<Sha>();
    case Tas:
        unstableStore<Bus>(a & x, y);
        s = a & x;
        return endInstruction<Tas>();
    case Shy: unstableStore<Bus>(y, x); return endInstruction<Shy>();
    case Shx: unstableStore<Bus>(x, y); return endInstruction<Shx>();

    // ---- implied: each makes a dummy read at pc ----
    case DummyReadPc: // also the first cycle of the stack instructions
        if (stalled<Bus>()) return;
        busReadAtPc<Bus>();
        break;
#define IMPLIED(n, effect)                                                                         \
    case n:                                                                                        \
        if (stalled<Bus>()) return;                                                                \
        busReadAtPc<Bus>();                                                                        \
        effect;                                                                                    \
        return endInstruction<n>();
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
        fetchVectorLow<Bus>(kVectorIrq);
        break;
    case BrkVectorHigh:
        if (stalled<Bus>()) return;
        enterHandler(busRead<Bus>(uint16_t(addressLatch + 1)));
        break;
    case PhpPush:
        p |= FLAG_B;
        push(p | FLAG_5);
        return endInstruction<PhpPush>();
    case PhaPush: push(a); return endInstruction<PhaPush>();
    case PlpPull:
        if (stalled<Bus>()) return;
        prevIFlag = (p & FLAG_I) ? 1 : 0; // the poll still sees the old mask
        p = pull() | FLAG_5;
        return endInstruction<PlpPull>();
    case RtiPullP:
        if (stalled<Bus>()) return;
        p = pull() | FLAG_5;
        break;
    case PlaPull:
        if (stalled<Bus>()) return;
        setNZ(a = pull());
        return endInstruction<PlaPull>();
    case JsrPushPch: push(uint8_t(pc >> 8)); break;
    case JsrPushPcl: push(uint8_t(pc)); break;
    case JsrHigh:
        if (stalled<Bus>()) return;
        addressLatch = uint16_t(busReadAtPc<Bus>() << 8 | dataLatch);
        pc = addressLatch;
        return endInstruction<JsrHigh>();
    case RtiPullPcl:
    case RtsPullPcl:
        if (stalled<Bus>()) return;
        setLow(pc, pull());
        break;
    case RtiPullPch:
    case RtsPullPch:
        if (stalled<Bus>()) return;
        setHigh(pc, pull());
        break;
    case JmpHigh:
        if (stalled<Bus>()) return;
        setHigh(addressLatch, busReadAtPc<Bus>());
        pc = addressLatch;
        return endInstruction<JmpHigh>();
    case JmpIndirectLow:
        if (stalled<Bus>()) return;
        setLow(pc, busRead<Bus>(addressLatch));
        break;
    case JmpIndirectHigh:
        if (stalled<Bus>()) return;
        // The pointer's high byte comes from the same page.
        setHigh(pc, busRead<Bus>(uint16_t((addressLatch & 0xFF00) | ((addressLatch + 1) & 0xFF))));
        return endInstruction<JmpIndirectHigh>();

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
        busReadAtPc<Bus>();
        addressLatch = uint16_t(pc + int8_t(dataLatch));
        if ((addressLatch >> 8) == (pc >> 8)) {
            // A taken branch within its page polls only before its offset
            // read: a request that rose in that cycle or later (RDY
            // stretching the branch included) waits one more instruction.
            if (int32_t(irqCycle - branchOperandCycle) >= 0) irqCycle = cycles;
            if (int32_t(nmiCycle - branchOperandCycle) >= 0) nmiCycle = cycles;
            ++microIndex;
            pc = addressLatch;
        }
        break;
    case BranchFixPage:
        if (stalled<Bus>()) return;
        busRead<Bus>(uint16_t((pc & 0xFF00) | (addressLatch & 0xFF)));
        pc = addressLatch;
        return endInstruction<BranchFixPage>();

        // ---- interrupt sequences: own sequencing, no row, no tail ----
        // Each step names the next one itself, so that the dispatch need not
        // keep the micro-operation it jumped on.
#define INTERRUPT_SEQUENCE(kind, vector)                                                           \
    case kind##OpcodeRead: interruptOpcodeRead<Bus>(kind##OpcodeReread); return;                   \
    case kind##OpcodeReread: interruptOpcodeRead<Bus>(kind##PushPch); return;                      \
    case kind##PushPch:                                                                            \
        push(uint8_t(pc >> 8));                                                                    \
        microOp = kind##PushPcl;                                                                   \
        return;                                                                                    \
    case kind##PushPcl:                                                                            \
        push(uint8_t(pc));                                                                         \
        microOp = kind##PushP;                                                                     \
        return;                                                                                    \
    case kind##PushP:                                                                              \
        push(uint8_t((p & ~FLAG_B) | FLAG_5));                                                     \
        p |= FLAG_I;                                                                               \
        microOp = kind##VectorLow;                                                                 \
        return;                                                                                    \
    case kind##VectorLow:                                                                          \
        if (stalled<Bus>()) return;                                                                \
        fetchVectorLow<Bus>(vector);                                                               \
        microOp = kind##VectorHigh;                                                                \
        return;                                                                                    \
    case kind##VectorHigh:                                                                         \
        if (stalled<Bus>()) return;                                                                \
        enterHandler(busRead<Bus>(uint16_t(addressLatch + 1)));                                    \
        microOp = Fetch;                                                                           \
        return;
        INTERRUPT_SEQUENCE(Nmi, kVectorNmi)
        INTERRUPT_SEQUENCE(Irq, kVectorIrq)
#undef INTERRUPT_SEQUENCE

    default: __builtin_unreachable(); // every micro-operation is handled above
    }
    nextMicroOp();
}
