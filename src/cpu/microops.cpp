// The engine step: one bus cycle per call, one dispatch on microOp.
// Every micro-operation that reads the bus starts with the RDY test; writes,
// stack accesses and internal cycles run even while RDY is low.
#include "cpu/cpu6510.h"

// The difference only feeds N and Z and is never stored in a register. C set means no borrow: reg
// $10 against value $20 clears C and gives $F0, so N is set. N is bit 7 of the wrapped difference,
// not a signed less-than.
void CPU6510::compare(uint8_t reg, uint8_t value) {
    setFlag(FLAG_C, reg >= value);
    setNZ(uint8_t(reg - value));
}

// N and V are copied straight from bits 7 and 6 of the operand, while Z comes from the AND with a,
// which is left unchanged. With a = $3F and value = $C0 all three flags end up set.
void CPU6510::bitTest(uint8_t value) {
    p = uint8_t((p & ~(FLAG_N | FLAG_V | FLAG_Z)) | (value & (FLAG_N | FLAG_V)) |
                ((a & value) ? 0 : FLAG_Z));
}

uint8_t CPU6510::shiftLeft(uint8_t value) {
    // The carry has to be taken before the shift, because bit 7 is gone afterwards.
    setFlag(FLAG_C, value & 0x80);
    value = uint8_t(value << 1);
    setNZ(value);
    return value;
}

uint8_t CPU6510::rotateLeft(uint8_t value) {
    // The outgoing bit is held in a local because p must still supply the old carry for bit 0 on
    // the next line. Setting C first would rotate the value's own bit 7 back into it.
    const bool carryOut = value & 0x80;
    value = uint8_t((value << 1) | (p & FLAG_C));
    setFlag(FLAG_C, carryOut);
    setNZ(value);
    return value;
}

uint8_t CPU6510::shiftRight(uint8_t value) {
    setFlag(FLAG_C, value & 0x01);
    value = uint8_t(value >> 1);
    setNZ(value);
    return value;
}

uint8_t CPU6510::rotateRight(uint8_t value) {
    const bool carryOut = value & 0x01;
    // The old carry is bit 0 of p, so shifting it left by 7 places it in bit 7 of the result.
    value = uint8_t((value >> 1) | ((p & FLAG_C) << 7));
    setFlag(FLAG_C, carryOut);
    setNZ(value);
    return value;
}

// ARR: AND, then ROR through the old carry; the flags (and in decimal mode a
// BCD fix-up) come from the adder that the instruction borrows.
void CPU6510::arr(uint8_t value) {
    const uint8_t t = a & value;
    a = uint8_t((t >> 1) | ((p & FLAG_C) << 7));
    // Outside decimal mode C is bit 6 of the rotated result and V is bit 6 XOR bit 5. A result of
    // $40 therefore sets both, and $60 sets C but clears V.
    if (!(p & FLAG_D)) {
        setNZ(a);
        setFlag(FLAG_C, a & 0x40);
        setFlag(FLAG_V, ((a >> 6) ^ (a >> 5)) & 1);
        return;
    }
    // In decimal mode N, Z and V are settled before the digit corrections below, so they describe
    // the plain rotated value and not the final content of a.
    setFlag(FLAG_N, a & 0x80);
    setFlag(FLAG_Z, a == 0);
    setFlag(FLAG_V, (a ^ t) & 0x40);
    // Both corrections test t, the value before the rotation, while they change a. With t = $05
    // and carry clear, a is $02; 5 + 1 exceeds 5, so the low digit becomes 8 without carrying into
    // the high digit.
    if ((t & 0x0F) + (t & 0x01) > 5) a = uint8_t((a & 0xF0) | ((a + 6) & 0x0F));
    // For t = $50 with carry clear, a is $28; $50 + $10 exceeds $50, so C is set and a becomes
    // $88.
    if ((t & 0xF0) + (t & 0x10) > 0x50) {
        setFlag(FLAG_C, true);
        a = uint8_t(a + 0x60);
    } else {
        setFlag(FLAG_C, false);
    }
}

void CPU6510::axs(uint8_t value) {
    // The subtraction starts from a AND x and takes no borrow from the old carry; C is set as in
    // compare(). With a = $0F, x = $3C and value = $0D, x becomes $0C, C is cleared and the result
    // wraps to $FF.
    x &= a;
    setFlag(FLAG_C, x >= value);
    x = uint8_t(x - value);
    setNZ(x);
}

// First cycle of a conditional branch: the offset; a branch not taken skips
// the two remaining cycles of its row.
void CPU6510::branch(bool taken) {
    // The offset is read whether or not the branch is taken, so pc already points at the following
    // instruction when the target is computed or the branch falls through.
    dataLatch = read(pc++);
    if (!taken) microIndex += 2;
}

// AHX, TAS, SHY, SHX: the stored value is ANDed with a high byte + 1, and
// when the indexing crossed a page that value also becomes the target's
// high byte. addressLatch arrives already indexed.
void CPU6510::unstableStore(uint8_t value, uint8_t index) {
    const uint16_t base = uint16_t(addressLatch - index);
    // The sum is formed as an int, so it can exceed $FF and reveal the page crossing. With base
    // $12F0, index $20 and value $05 the latch arrives as $1310, and the write goes to $0510.
    if ((base & 0xFF) + index > 0xFF) addressLatch = uint16_t(value << 8 | (addressLatch & 0xFF));
    write(addressLatch, value);
}

// A case that breaks goes on to nextMicroOp() at the bottom; a case that returns has to look after
// microOp and cycles itself. The stalled() test comes before any change to the latches, registers
// or pc, so a held read can be repeated without applying its effect twice.
void CPU6510::cycle() {
    // Helpers for the byte halves of the latches and the program counter.
    auto setLow = [](uint16_t& word, uint8_t v) { word = uint16_t((word & 0xFF00) | v); };
    auto setHigh = [](uint16_t& word, uint8_t v) { word = uint16_t((word & 0x00FF) | v << 8); };
    // The address the indexing reaches before its carry into the high byte.
    auto unfixed = [this](uint8_t index) {
        // With the latch at $12F0 and an index of $20 this gives $1210, while the corrected
        // address is $1310.
        return uint16_t((addressLatch & 0xFF00) | ((addressLatch + index) & 0xFF));
    };

    switch (microOp) {
    // ---- sequencing ----
    case 6:
    case 151: fetchOpcode(); return;
    case 12:
    case 152:
        // The fetch has already moved pc past the opcode, so it is stepped back before jam() runs.
        pc = uint16_t(pc - 1);
        jam();
        if (microIndex == 0) {
            // jam() has reset the CPU: the next cycle fetches at the reset target.
            microOp = MICRO_FETCH;
            // This return bypasses nextMicroOp(), so the cycle is counted here.
            ++cycles;
            return;
        }
        break;
    case 43:
    case 52:
    case 59:
    case 74:
    case 82: break; // internal cycles
    // JSR pushes the address of its own last byte, so the pulled value is one short. A JSR at
    // $1000 pushes $1002, and this step makes the return address $1003.
    case 77: ++pc; break;

    // ---- addressing ----
    case 7:
        if (stalled()) return;
        dataLatch = read(pc++);
        break;
    case 23:
        if (stalled()) return;
        setLow(addressLatch, read(pc++));
        break;
    case 24:
    case 37:
    case 41:
        if (stalled()) return;
        setHigh(addressLatch, read(pc++));
        break;
    case 35:
    case 39: {
        if (stalled()) return;
        setHigh(addressLatch, read(pc++));
        const uint8_t index = microOp == 35 ? y : x;
        // Base $12F0 with index $0F stays in the page and is indexed at once. With index $10 it
        // crosses, and the latch is left unindexed because the fix-up cycle needs the original
        // base for its dummy read and then adds the index itself.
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
        if (stalled()) return;
        // The result is dropped, but the access still reaches the bus. It must come before the
        // addition, since unfixed() works from the unindexed latch. The store and modify forms
        // also get here without a page crossing, and then this address is already the final one.
        read(unfixed(y));
        addressLatch = uint16_t(addressLatch + y);
        break;
    case 40:
    case 42:
        if (stalled()) return;
        read(unfixed(x));
        addressLatch = uint16_t(addressLatch + x);
        break;
    case 8:
        if (stalled()) return;
        // The bus sees the address before indexing. The sum on the next line is cut to 8 bits, so
        // the pointer stays in page zero.
        readZeroPage(dataLatch);
        dataLatch = uint8_t(dataLatch + x);
        break;
    case 9:
    case 28:
        if (stalled()) return;
        setLow(addressLatch, readZeroPage(dataLatch));
        break;
    case 10:
    case 31:
        if (stalled()) return;
        // The cast wraps the pointer within page zero: with the low byte at $FF, the high byte
        // comes from $00.
        setHigh(addressLatch, readZeroPage(uint8_t(dataLatch + 1)));
        break;
    case 29:
        if (stalled()) return;
        setHigh(addressLatch, readZeroPage(uint8_t(dataLatch + 1)));
        if ((addressLatch & 0xFF) + y <= 0xFF) {
            addressLatch = uint16_t(addressLatch + y);
            ++microIndex;
        }
        break;
    case 33:
        if (stalled()) return;
        readZeroPage(dataLatch);
        // The 8-bit cast drops the carry and also clears the latch's high byte: $F0 + $20
        // addresses $0010, not $0110.
        addressLatch = uint8_t(dataLatch + x);
        break;
    case 104:
        if (stalled()) return;
        readZeroPage(dataLatch);
        addressLatch = uint8_t(dataLatch + y);
        break;
    case 16:
        if (stalled()) return;
        // The address moves to addressLatch before dataLatch is overwritten, because the modify
        // and write-back cycles that may follow still need it.
        addressLatch = dataLatch;
        dataLatch = read(addressLatch);
        break;
    case 13:
        if (stalled()) return;
        dataLatch = read(addressLatch);
        break;
    case 15:
        write(addressLatch, dataLatch);
        break;

        // ---- reading operations: immediate, zero page, effective address ----
#define READ_OP(imm, zp, al, effect)                                                               \
    case imm: {                                                                                    \
        if (stalled()) return;                                                                     \
        const uint8_t v = immediate();                                                             \
        effect;                                                                                    \
        break;                                                                                     \
    }                                                                                              \
    case zp: {                                                                                     \
        if (stalled()) return;                                                                     \
        const uint8_t v = readZeroPage(dataLatch);                                                 \
        effect;                                                                                    \
        break;                                                                                     \
    }                                                                                              \
    case al: {                                                                                     \
        if (stalled()) return;                                                                     \
        const uint8_t v = read(addressLatch);                                                      \
        effect;                                                                                    \
        break;                                                                                     \
    }
        // The three numbers are the immediate, zero-page and address-latch forms, in that order,
        // and must match the values in MicroOp. The effect sees the operand as v. The zero-page
        // form relies on an earlier ReadOperand having left the address in dataLatch.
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
        if (stalled()) return;
        bitTest(readZeroPage(dataLatch));
        break;
    case 56:
        if (stalled()) return;
        bitTest(read(addressLatch));
        break;
    case 117:
        if (stalled()) return;
        setNZ(a = x = readZeroPage(dataLatch));
        break;
    case 113:
        if (stalled()) return;
        setNZ(a = x = read(addressLatch));
        break;
    case 126:
        if (stalled()) return;
        // The stack pointer itself is ANDed with the operand, and the result is then copied to x
        // and a, so this read also moves the stack.
        s &= read(addressLatch);
        setNZ(a = x = s);
        break;
    case 22:
        if (stalled()) return;
        setNZ(a &= immediate());
        // C becomes a copy of bit 7 of the result, the same bit that sets N.
        setFlag(FLAG_C, a & FLAG_N);
        break;
    case 70:
        if (stalled()) return;
        a &= immediate();
        // C comes from bit 0 of the ANDed value, not of the original a. N is always cleared, since
        // the shift puts 0 in bit 7.
        a = shiftRight(a);
        break;
    case 86:
        if (stalled()) return;
        arr(immediate());
        break;
    case 99:
        if (stalled()) return;
        // The OR forces every bit of a except 0 and 4, so only those two bits of a can influence
        // the result. With a = 0 and both x and the operand $FF, the result is $EE.
        setNZ(a = uint8_t((a | 0xEE) & x & immediate()));
        break;
    case 121:
        if (stalled()) return;
        setNZ(a = x = uint8_t((a | 0xEE) & immediate()));
        break;
    case 136:
        if (stalled()) return;
        axs(immediate());
        break;

    // ---- read-modify-write: the old value is written back first ----
    case 18:
        // The bus sees two writes to the same address: the unmodified value here and the new one
        // in the WriteBack cycle. The write must therefore precede the change to dataLatch.
        write(addressLatch, dataLatch);
        dataLatch = shiftLeft(dataLatch);
        break;
    case 51:
        write(addressLatch, dataLatch);
        dataLatch = rotateLeft(dataLatch);
        break;
    case 66:
        write(addressLatch, dataLatch);
        dataLatch = shiftRight(dataLatch);
        break;
    case 81:
        write(addressLatch, dataLatch);
        dataLatch = rotateRight(dataLatch);
        break;
    case 145:
        write(addressLatch, dataLatch);
        // Only N and Z change; C keeps its value, unlike in the shifts.
        setNZ(++dataLatch);
        break;
    case 132:
        write(addressLatch, dataLatch);
        setNZ(--dataLatch);
        break;
    case 14:
        write(addressLatch, dataLatch);
        setFlag(FLAG_C, dataLatch & 0x80);
        dataLatch = uint8_t(dataLatch << 1);
        // The shifted byte stays in dataLatch for the write-back, while N and Z describe the
        // accumulator after the OR.
        setNZ(a |= dataLatch);
        break;
    case 48: {
        write(addressLatch, dataLatch);
        const bool carryOut = dataLatch & 0x80;
        dataLatch = uint8_t((dataLatch << 1) | (p & FLAG_C));
        setFlag(FLAG_C, carryOut);
        setNZ(a &= dataLatch);
        break;
    }
    case 64:
        write(addressLatch, dataLatch);
        setFlag(FLAG_C, dataLatch & 0x01);
        dataLatch = uint8_t(dataLatch >> 1);
        setNZ(a ^= dataLatch);
        break;
    case 79: {
        write(addressLatch, dataLatch);
        const bool carryOut = dataLatch & 0x01;
        dataLatch = uint8_t((dataLatch >> 1) | ((p & FLAG_C) << 7));
        setFlag(FLAG_C, carryOut);
        // The rotation has just stored its outgoing bit in C, so adc() must run after setFlag() to
        // add with that carry and not the one the rotation consumed.
        adc(dataLatch);
        break;
    }
    case 129:
        write(addressLatch, dataLatch);
        // The decrement happens before the comparison, so the flags compare a with the same value
        // that WriteBack will store.
        compare(a, --dataLatch);
        break;
    case 142:
        write(addressLatch, dataLatch);
        sbc(++dataLatch);
        break;

    // ---- stores ----
    case 91: write(addressLatch, a); break;
    case 101: write(addressLatch, x); break;
    case 100: write(addressLatch, y); break;
    case 92: write(addressLatch, a & x); break;
    case 94:
        addressLatch = dataLatch;
        write(addressLatch, a);
        break;
    case 95:
        addressLatch = dataLatch;
        write(addressLatch, x);
        break;
    case 93:
        addressLatch = dataLatch;
        write(addressLatch, y);
        break;
    case 96:
        addressLatch = dataLatch;
        write(addressLatch, a & x);
        break;
    case 103: {
        // Undoing the index recovers the page the operand named. For base $12F0 and y = $20 the
        // latch holds $1310, and the mask is $12 + 1 = $13.
        const uint16_t base = uint16_t(addressLatch - y);
        unstableStore(uint8_t(a & x & ((base >> 8) + 1)), y);
        break;
    }
    case 107:
        unstableStore(uint8_t(a & x & ((addressLatch >> 8) + 1)), y);
        // The stack pointer receives a AND x without the high-byte mask that was applied to the
        // stored value.
        s = a & x;
        break;
    case 108: unstableStore(uint8_t(y & ((addressLatch >> 8) + 1)), x); break;
    case 109:
        unstableStore(uint8_t(x & ((addressLatch >> 8) + 1)), y);
        break;

        // ---- implied: each makes a dummy read at pc ----
#define IMPLIED(n, effect)                                                                         \
    case n:                                                                                        \
        if (stalled()) return;                                                                     \
        read(pc);                                                                                  \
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
        // The preceding ReadOperand has already skipped the byte after the opcode, so a BRK at
        // $1000 pushes $1002 as its return address.
        p |= FLAG_B;
        push(uint8_t(pc >> 8));
        break;
    case 2: push(uint8_t(pc)); break;
    case 3:
        push(p | FLAG_5);
        p |= FLAG_I;
        break;
    case 4:
        if (stalled()) return;
        dataLatch = read(0xFFFE);
        break;
    case 5:
        if (stalled()) return;
        pc = uint16_t(read(0xFFFF) << 8 | dataLatch);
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
        if (stalled()) return;
        // The low byte has waited in dataLatch since the first cycle. The high byte is fetched
        // only after both pushes, which is why pc still points at it and why that address was the
        // one pushed.
        addressLatch = uint16_t(read(pc) << 8 | dataLatch);
        pc = addressLatch;
        break;
    case 61:
    // The low byte comes off first because the pushes store the high byte first.
    case 75: setLow(pc, pull()); break;
    case 62:
    case 76: setHigh(pc, pull()); break;
    case 71:
        if (stalled()) return;
        setHigh(addressLatch, read(pc));
        pc = addressLatch;
        break;
    case 87:
        if (stalled()) return;
        setLow(pc, read(addressLatch));
        break;
    // With the pointer at $12FF, the low byte came from $12FF and the high byte is read from
    // $1200, not $1300.
    case 88:
        if (stalled()) return;
        // The pointer's high byte comes from the same page.
        setHigh(pc, read(uint16_t((addressLatch & 0xFF00) | ((addressLatch + 1) & 0xFF))));
        break;

    // ---- branches ----
    case 25:
        if (stalled()) return;
        branch(!(p & FLAG_N));
        break;
    case 57:
        if (stalled()) return;
        branch(p & FLAG_N);
        break;
    case 72:
        if (stalled()) return;
        branch(!(p & FLAG_V));
        break;
    case 89:
        if (stalled()) return;
        branch(p & FLAG_V);
        break;
    case 102:
        if (stalled()) return;
        branch(!(p & FLAG_C));
        break;
    case 124:
        if (stalled()) return;
        branch(p & FLAG_C);
        break;
    case 138:
        if (stalled()) return;
        branch(!(p & FLAG_Z));
        break;
    case 149:
        if (stalled()) return;
        branch(p & FLAG_Z);
        break;
    case 26:
        if (stalled()) return;
        read(pc);
        // The offset is signed and counts from the instruction after the branch. With pc = $1002
        // and offset $FB (-5) the target is $0FFD, which is in another page, so the fix-up cycle
        // follows and reads $10FD first.
        addressLatch = uint16_t(pc + int8_t(dataLatch));
        if ((addressLatch >> 8) == (pc >> 8)) {
            // A taken branch within its page delays interrupt recognition by
            // one cycle.
            ++irqCycle;
            ++nmiCycle;
            // This skips the BranchFixPage entry of the row; pc must then be set here, since that
            // cycle would have done it.
            ++microIndex;
            pc = addressLatch;
        }
        break;
    case 27:
        if (stalled()) return;
        read(uint16_t((pc & 0xFF00) | (addressLatch & 0xFF)));
        pc = addressLatch;
        break;

    // ---- interrupt sequences: own sequencing, no row, no tail ----
    case 154:
    case 161:
    case 155:
    case 162:
        if (stalled()) return;
        // pc is not advanced, so both opcode reads use the same address, and that address is what
        // gets pushed. The interrupted program later resumes with this very instruction.
        dataLatch = read(pc); // the opcode that is not executed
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
        if (stalled()) return;
        // NMI and IRQ share this code, so microOp selects the vector. It has to be read before the
        // increment on the next line.
        dataLatch = read(microOp == 159 ? 0xFFFA : 0xFFFE);
        ++microOp;
        ++cycles;
        return;
    case 160:
    case 167:
        if (stalled()) return;
        pc = uint16_t(read(microOp == 160 ? 0xFFFB : 0xFFFF) << 8 | dataLatch);
        // Adding one here would run from the NMI sequence into the IRQ sequence, or from the IRQ
        // sequence into Halted, so the fetch is selected explicitly.
        microOp = MICRO_FETCH;
        ++cycles;
        return;

    default: break; // not reached: every number 0-167 is handled above
    }
    nextMicroOp();
}
