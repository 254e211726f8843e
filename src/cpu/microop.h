// The CPU's micro-operations: what one bus cycle of an instruction does.
// The microcode rows (cpu/microcode.h) list them per opcode; the engine
// step (cpu/microops.h) performs them. The numbers are fixed: the rows are
// stored as these bytes, and each interrupt sequence is seven consecutive
// values that the engine steps through by adding one.
//
// Suffixes: Imm reads the operand at pc, Zp at the zero-page address in the
// data latch, Addr at the address latch; Modify is the middle cycle of a
// read-modify-write (old value written back, then the operation).
#pragma once
#include <cstdint>

enum class MicroOp : uint8_t {
    DummyReadPc = 0,      // implied: dummy read at pc (NOP, first cycle of the stack instructions)
    BrkPushPch = 1,       // BRK: B set, push pc high
    BrkPushPcl = 2,       // BRK: push pc low
    BrkPushP = 3,         // BRK: push p, set I
    BrkVectorLow = 4,     // BRK: DL = R($FFFE)
    BrkVectorHigh = 5,    // BRK: pc = R($FFFF):DL
    Fetch = 6,            // instruction boundary: opcode fetch
    ReadOperand = 7,      // DL = R(pc++); also NOP #
    IndXDummyRead = 8,    // (zp,X): dummy R(zp DL); DL += X
    IndXPointerLow = 9,   // (zp,X): AL.lo = R(zp DL)
    IndXPointerHigh = 10, // (zp,X): AL.hi = R(zp DL+1)
    OraAddr = 11,
    Kil = 12,      // KIL: pc back to the opcode, then jam()
    ReadAddr = 13, // DL = R(AL); also NOP abs
    SloModify = 14,
    WriteBack = 15,    // W(AL, DL): last cycle of a read-modify-write
    ReadZpToAddr = 16, // AL = DL; DL = R(AL); also NOP zp
    OraZp = 17,
    AslModify = 18,
    PhpPush = 19,
    OraImm = 20,
    AslA = 21,
    AncImm = 22,
    AbsLow = 23,  // AL.lo = R(pc++)
    AbsHigh = 24, // AL.hi = R(pc++)
    Bpl = 25,
    BranchTaken = 26,         // dummy R(pc); AL = target; same page ends the branch
    BranchFixPage = 27,       // dummy R(unfixed target); pc = AL
    IndYPointerLow = 28,      // (zp),Y: AL.lo = R(zp DL)
    IndYPointerHighRead = 29, // (zp),Y read: AL.hi; skips the fix-up within a page
    IndYFixRead = 30,         // (zp),Y read: dummy R(unfixed), AL += Y
    IndYPointerHigh = 31,     // (zp),Y store/modify: AL.hi
    IndYFix = 32,             // (zp),Y store/modify: dummy R(unfixed), AL += Y
    ZpIndexX = 33,            // zp,X: dummy R(zp DL); AL = zp(DL+X)
    Clc = 34,
    AbsHighIndexYRead = 35, // abs,Y read: AL.hi; skips the fix-up within a page
    AbsFixYRead = 36,       // abs,Y read: dummy R(unfixed), AL += Y
    AbsHighIndexY = 37,     // abs,Y store/modify: AL.hi
    AbsFixY = 38,           // abs,Y store/modify: dummy R(unfixed), AL += Y
    AbsHighIndexXRead = 39, // abs,X read: AL.hi; skips the fix-up within a page
    AbsFixXRead = 40,       // abs,X read: dummy R(unfixed), AL += X
    AbsHighIndexX = 41,     // abs,X store/modify: AL.hi
    AbsFixX = 42,           // abs,X store/modify: dummy R(unfixed), AL += X
    JsrInternal = 43,
    JsrPushPch = 44,
    JsrPushPcl = 45,
    JsrHigh = 46, // AL.hi = R(pc); pc = AL
    AndAddr = 47,
    RlaModify = 48,
    BitZp = 49,
    AndZp = 50,
    RolModify = 51,
    PlpInternal = 52,
    PlpPull = 53,
    AndImm = 54,
    RolA = 55,
    BitAddr = 56,
    Bmi = 57,
    Sec = 58,
    RtiInternal = 59,
    RtiPullP = 60,
    RtiPullPcl = 61,
    RtiPullPch = 62,
    EorAddr = 63,
    SreModify = 64,
    EorZp = 65,
    LsrModify = 66,
    PhaPush = 67,
    EorImm = 68,
    LsrA = 69,
    AlrImm = 70,
    JmpHigh = 71,
    Bvc = 72,
    Cli = 73,
    RtsInternal = 74,
    RtsPullPcl = 75,
    RtsPullPch = 76,
    RtsIncPc = 77,
    AdcAddr = 78,
    RraModify = 79,
    AdcZp = 80,
    RorModify = 81,
    PlaInternal = 82,
    PlaPull = 83,
    AdcImm = 84,
    RorA = 85,
    ArrImm = 86,
    JmpIndirectLow = 87,
    JmpIndirectHigh = 88, // the pointer's high byte from the same page
    Bvs = 89,
    Sei = 90,
    StaAddr = 91,
    SaxAddr = 92,
    StyZp = 93,
    StaZp = 94,
    StxZp = 95,
    SaxZp = 96,
    Dey = 97,
    Txa = 98,
    AneImm = 99,
    StyAddr = 100,
    StxAddr = 101,
    Bcc = 102,
    Sha = 103,
    ZpIndexY = 104, // zp,Y: dummy R(zp DL); AL = zp(DL+Y)
    Tya = 105,
    Tsx = 106,
    Tas = 107,
    Shy = 108,
    Shx = 109,
    LdyImm = 110,
    LdaAddr = 111,
    LdxImm = 112,
    LaxAddr = 113,
    LdyZp = 114,
    LdaZp = 115,
    LdxZp = 116,
    LaxZp = 117,
    Tay = 118,
    LdaImm = 119,
    Tax = 120,
    LxaImm = 121,
    LdyAddr = 122,
    LdxAddr = 123,
    Bcs = 124,
    Clv = 125,
    LasAddr = 126,
    CpyImm = 127,
    CmpAddr = 128,
    DcpModify = 129,
    CpyZp = 130,
    CmpZp = 131,
    DecModify = 132,
    Iny = 133,
    CmpImm = 134,
    Dex = 135,
    AxsImm = 136,
    CpyAddr = 137,
    Bne = 138,
    Cld = 139,
    CpxImm = 140,
    SbcAddr = 141,
    IscModify = 142,
    CpxZp = 143,
    SbcZp = 144,
    IncModify = 145,
    Inx = 146,
    SbcImm = 147,
    CpxAddr = 148,
    Beq = 149,
    Sed = 150,
    FetchPolled = 151, // opcode fetch chosen by an interrupt poll
    Trap = 152,        // opcode $F2: KIL in the base engine, the drive's trap
    Txs = 153,
    NmiOpcodeRead = 154,
    NmiOpcodeReread = 155,
    NmiPushPch = 156,
    NmiPushPcl = 157,
    NmiPushP = 158,
    NmiVectorLow = 159,
    NmiVectorHigh = 160,
    IrqOpcodeRead = 161,
    IrqOpcodeReread = 162,
    IrqPushPch = 163,
    IrqPushPcl = 164,
    IrqPushP = 165,
    IrqVectorLow = 166,
    IrqVectorHigh = 167,
    Halted = 168, // after KIL: no bus cycle until reset
};
