// The instruction set as data: for every opcode, the micro-operations that
// run after its fetch, one per clock cycle, ending with the next fetch; the
// unused entries after it are 0. Indexed reads skip their fix-up cycle when
// no page is crossed; stores and read-modify-write instructions always run it.
//
// The rows are constants the engine's step is compiled against: where a
// micro-operation always ends its instruction, the step goes to the next
// boundary without looking the row up.
#pragma once
#include "cpu/microop.h"

namespace instruction_set {
using enum MicroOp;

// clang-format off
inline constexpr MicroOp kMicrocode[256][8] = {
    {ReadOperand, BrkPushPch, BrkPushPcl, BrkPushP, BrkVectorLow, BrkVectorHigh, Fetch}, // $00 BRK
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, OraAddr, Fetch}, // $01 ORA (zp,X)
    {Kil, Fetch}, // $02 KIL
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, ReadAddr, SloModify, WriteBack, Fetch}, // $03 SLO (zp,X)
    {ReadOperand, ReadZpToAddr, Fetch}, // $04 NOP zp
    {ReadOperand, OraZp, Fetch}, // $05 ORA zp
    {ReadOperand, ReadZpToAddr, AslModify, WriteBack, Fetch}, // $06 ASL zp
    {ReadOperand, ReadZpToAddr, SloModify, WriteBack, Fetch}, // $07 SLO zp
    {DummyReadPc, PhpPush, Fetch}, // $08 PHP
    {OraImm, Fetch}, // $09 ORA #
    {AslA, Fetch}, // $0A ASL A
    {AncImm, Fetch}, // $0B ANC #
    {AbsLow, AbsHigh, ReadAddr, Fetch}, // $0C NOP abs
    {AbsLow, AbsHigh, OraAddr, Fetch}, // $0D ORA abs
    {AbsLow, AbsHigh, ReadAddr, AslModify, WriteBack, Fetch}, // $0E ASL abs
    {AbsLow, AbsHigh, ReadAddr, SloModify, WriteBack, Fetch}, // $0F SLO abs
    {Bpl, BranchTaken, BranchFixPage, Fetch}, // $10 BPL rel
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, OraAddr, Fetch}, // $11 ORA (zp),Y
    {Kil, Fetch}, // $12 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, ReadAddr, SloModify, WriteBack, Fetch}, // $13 SLO (zp),Y
    {ReadOperand, ZpIndexX, ReadAddr, Fetch}, // $14 NOP zp,X
    {ReadOperand, ZpIndexX, OraAddr, Fetch}, // $15 ORA zp,X
    {ReadOperand, ZpIndexX, ReadAddr, AslModify, WriteBack, Fetch}, // $16 ASL zp,X
    {ReadOperand, ZpIndexX, ReadAddr, SloModify, WriteBack, Fetch}, // $17 SLO zp,X
    {Clc, Fetch}, // $18 CLC
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, OraAddr, Fetch}, // $19 ORA abs,Y
    {DummyReadPc, Fetch}, // $1A NOP
    {AbsLow, AbsHighIndexY, AbsFixY, ReadAddr, SloModify, WriteBack, Fetch}, // $1B SLO abs,Y
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, ReadAddr, Fetch}, // $1C NOP abs,X
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, OraAddr, Fetch}, // $1D ORA abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, AslModify, WriteBack, Fetch}, // $1E ASL abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, SloModify, WriteBack, Fetch}, // $1F SLO abs,X
    {ReadOperand, JsrInternal, JsrPushPch, JsrPushPcl, JsrHigh, Fetch}, // $20 JSR abs
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, AndAddr, Fetch}, // $21 AND (zp,X)
    {Kil, Fetch}, // $22 KIL
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, ReadAddr, RlaModify, WriteBack, Fetch}, // $23 RLA (zp,X)
    {ReadOperand, BitZp, Fetch}, // $24 BIT zp
    {ReadOperand, AndZp, Fetch}, // $25 AND zp
    {ReadOperand, ReadZpToAddr, RolModify, WriteBack, Fetch}, // $26 ROL zp
    {ReadOperand, ReadZpToAddr, RlaModify, WriteBack, Fetch}, // $27 RLA zp
    {DummyReadPc, PlpInternal, PlpPull, Fetch}, // $28 PLP
    {AndImm, Fetch}, // $29 AND #
    {RolA, Fetch}, // $2A ROL A
    {AncImm, Fetch}, // $2B ANC #
    {AbsLow, AbsHigh, BitAddr, Fetch}, // $2C BIT abs
    {AbsLow, AbsHigh, AndAddr, Fetch}, // $2D AND abs
    {AbsLow, AbsHigh, ReadAddr, RolModify, WriteBack, Fetch}, // $2E ROL abs
    {AbsLow, AbsHigh, ReadAddr, RlaModify, WriteBack, Fetch}, // $2F RLA abs
    {Bmi, BranchTaken, BranchFixPage, Fetch}, // $30 BMI rel
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, AndAddr, Fetch}, // $31 AND (zp),Y
    {Kil, Fetch}, // $32 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, ReadAddr, RlaModify, WriteBack, Fetch}, // $33 RLA (zp),Y
    {ReadOperand, ZpIndexX, ReadAddr, Fetch}, // $34 NOP zp,X
    {ReadOperand, ZpIndexX, AndAddr, Fetch}, // $35 AND zp,X
    {ReadOperand, ZpIndexX, ReadAddr, RolModify, WriteBack, Fetch}, // $36 ROL zp,X
    {ReadOperand, ZpIndexX, ReadAddr, RlaModify, WriteBack, Fetch}, // $37 RLA zp,X
    {Sec, Fetch}, // $38 SEC
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, AndAddr, Fetch}, // $39 AND abs,Y
    {DummyReadPc, Fetch}, // $3A NOP
    {AbsLow, AbsHighIndexY, AbsFixY, ReadAddr, RlaModify, WriteBack, Fetch}, // $3B RLA abs,Y
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, ReadAddr, Fetch}, // $3C NOP abs,X
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, AndAddr, Fetch}, // $3D AND abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, RolModify, WriteBack, Fetch}, // $3E ROL abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, RlaModify, WriteBack, Fetch}, // $3F RLA abs,X
    {DummyReadPc, RtiInternal, RtiPullP, RtiPullPcl, RtiPullPch, Fetch}, // $40 RTI
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, EorAddr, Fetch}, // $41 EOR (zp,X)
    {Kil, Fetch}, // $42 KIL
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, ReadAddr, SreModify, WriteBack, Fetch}, // $43 SRE (zp,X)
    {ReadOperand, ReadZpToAddr, Fetch}, // $44 NOP zp
    {ReadOperand, EorZp, Fetch}, // $45 EOR zp
    {ReadOperand, ReadZpToAddr, LsrModify, WriteBack, Fetch}, // $46 LSR zp
    {ReadOperand, ReadZpToAddr, SreModify, WriteBack, Fetch}, // $47 SRE zp
    {DummyReadPc, PhaPush, Fetch}, // $48 PHA
    {EorImm, Fetch}, // $49 EOR #
    {LsrA, Fetch}, // $4A LSR A
    {AlrImm, Fetch}, // $4B ALR #
    {AbsLow, JmpHigh, Fetch}, // $4C JMP abs
    {AbsLow, AbsHigh, EorAddr, Fetch}, // $4D EOR abs
    {AbsLow, AbsHigh, ReadAddr, LsrModify, WriteBack, Fetch}, // $4E LSR abs
    {AbsLow, AbsHigh, ReadAddr, SreModify, WriteBack, Fetch}, // $4F SRE abs
    {Bvc, BranchTaken, BranchFixPage, Fetch}, // $50 BVC rel
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, EorAddr, Fetch}, // $51 EOR (zp),Y
    {Kil, Fetch}, // $52 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, ReadAddr, SreModify, WriteBack, Fetch}, // $53 SRE (zp),Y
    {ReadOperand, ZpIndexX, ReadAddr, Fetch}, // $54 NOP zp,X
    {ReadOperand, ZpIndexX, EorAddr, Fetch}, // $55 EOR zp,X
    {ReadOperand, ZpIndexX, ReadAddr, LsrModify, WriteBack, Fetch}, // $56 LSR zp,X
    {ReadOperand, ZpIndexX, ReadAddr, SreModify, WriteBack, Fetch}, // $57 SRE zp,X
    {Cli, Fetch}, // $58 CLI
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, EorAddr, Fetch}, // $59 EOR abs,Y
    {DummyReadPc, Fetch}, // $5A NOP
    {AbsLow, AbsHighIndexY, AbsFixY, ReadAddr, SreModify, WriteBack, Fetch}, // $5B SRE abs,Y
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, ReadAddr, Fetch}, // $5C NOP abs,X
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, EorAddr, Fetch}, // $5D EOR abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, LsrModify, WriteBack, Fetch}, // $5E LSR abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, SreModify, WriteBack, Fetch}, // $5F SRE abs,X
    {DummyReadPc, RtsInternal, RtsPullPcl, RtsPullPch, RtsIncPc, Fetch}, // $60 RTS
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, AdcAddr, Fetch}, // $61 ADC (zp,X)
    {Kil, Fetch}, // $62 KIL
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, ReadAddr, RraModify, WriteBack, Fetch}, // $63 RRA (zp,X)
    {ReadOperand, ReadZpToAddr, Fetch}, // $64 NOP zp
    {ReadOperand, AdcZp, Fetch}, // $65 ADC zp
    {ReadOperand, ReadZpToAddr, RorModify, WriteBack, Fetch}, // $66 ROR zp
    {ReadOperand, ReadZpToAddr, RraModify, WriteBack, Fetch}, // $67 RRA zp
    {DummyReadPc, PlaInternal, PlaPull, Fetch}, // $68 PLA
    {AdcImm, Fetch}, // $69 ADC #
    {RorA, Fetch}, // $6A ROR A
    {ArrImm, Fetch}, // $6B ARR #
    {AbsLow, AbsHigh, JmpIndirectLow, JmpIndirectHigh, Fetch}, // $6C JMP (abs)
    {AbsLow, AbsHigh, AdcAddr, Fetch}, // $6D ADC abs
    {AbsLow, AbsHigh, ReadAddr, RorModify, WriteBack, Fetch}, // $6E ROR abs
    {AbsLow, AbsHigh, ReadAddr, RraModify, WriteBack, Fetch}, // $6F RRA abs
    {Bvs, BranchTaken, BranchFixPage, Fetch}, // $70 BVS rel
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, AdcAddr, Fetch}, // $71 ADC (zp),Y
    {Kil, Fetch}, // $72 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, ReadAddr, RraModify, WriteBack, Fetch}, // $73 RRA (zp),Y
    {ReadOperand, ZpIndexX, ReadAddr, Fetch}, // $74 NOP zp,X
    {ReadOperand, ZpIndexX, AdcAddr, Fetch}, // $75 ADC zp,X
    {ReadOperand, ZpIndexX, ReadAddr, RorModify, WriteBack, Fetch}, // $76 ROR zp,X
    {ReadOperand, ZpIndexX, ReadAddr, RraModify, WriteBack, Fetch}, // $77 RRA zp,X
    {Sei, Fetch}, // $78 SEI
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, AdcAddr, Fetch}, // $79 ADC abs,Y
    {DummyReadPc, Fetch}, // $7A NOP
    {AbsLow, AbsHighIndexY, AbsFixY, ReadAddr, RraModify, WriteBack, Fetch}, // $7B RRA abs,Y
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, ReadAddr, Fetch}, // $7C NOP abs,X
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, AdcAddr, Fetch}, // $7D ADC abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, RorModify, WriteBack, Fetch}, // $7E ROR abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, RraModify, WriteBack, Fetch}, // $7F RRA abs,X
    {ReadOperand, Fetch}, // $80 NOP #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, StaAddr, Fetch}, // $81 STA (zp,X)
    {ReadOperand, Fetch}, // $82 NOP #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, SaxAddr, Fetch}, // $83 SAX (zp,X)
    {ReadOperand, StyZp, Fetch}, // $84 STY zp
    {ReadOperand, StaZp, Fetch}, // $85 STA zp
    {ReadOperand, StxZp, Fetch}, // $86 STX zp
    {ReadOperand, SaxZp, Fetch}, // $87 SAX zp
    {Dey, Fetch}, // $88 DEY
    {ReadOperand, Fetch}, // $89 NOP #
    {Txa, Fetch}, // $8A TXA
    {AneImm, Fetch}, // $8B XAA #
    {AbsLow, AbsHigh, StyAddr, Fetch}, // $8C STY abs
    {AbsLow, AbsHigh, StaAddr, Fetch}, // $8D STA abs
    {AbsLow, AbsHigh, StxAddr, Fetch}, // $8E STX abs
    {AbsLow, AbsHigh, SaxAddr, Fetch}, // $8F SAX abs
    {Bcc, BranchTaken, BranchFixPage, Fetch}, // $90 BCC rel
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, StaAddr, Fetch}, // $91 STA (zp),Y
    {Kil, Fetch}, // $92 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, Sha, Fetch}, // $93 AHX (zp),Y
    {ReadOperand, ZpIndexX, StyAddr, Fetch}, // $94 STY zp,X
    {ReadOperand, ZpIndexX, StaAddr, Fetch}, // $95 STA zp,X
    {ReadOperand, ZpIndexY, StxAddr, Fetch}, // $96 STX zp,Y
    {ReadOperand, ZpIndexY, SaxAddr, Fetch}, // $97 SAX zp,Y
    {Tya, Fetch}, // $98 TYA
    {AbsLow, AbsHighIndexY, AbsFixY, StaAddr, Fetch}, // $99 STA abs,Y
    {Txs, Fetch}, // $9A TXS
    {AbsLow, AbsHighIndexY, AbsFixY, Tas, Fetch}, // $9B TAS abs,Y
    {AbsLow, AbsHighIndexX, AbsFixX, Shy, Fetch}, // $9C SHY abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, StaAddr, Fetch}, // $9D STA abs,X
    {AbsLow, AbsHighIndexY, AbsFixY, Shx, Fetch}, // $9E SHX abs,Y
    {AbsLow, AbsHighIndexY, AbsFixY, Sha, Fetch}, // $9F AHX abs,Y
    {LdyImm, Fetch}, // $A0 LDY #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, LdaAddr, Fetch}, // $A1 LDA (zp,X)
    {LdxImm, Fetch}, // $A2 LDX #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, LaxAddr, Fetch}, // $A3 LAX (zp,X)
    {ReadOperand, LdyZp, Fetch}, // $A4 LDY zp
    {ReadOperand, LdaZp, Fetch}, // $A5 LDA zp
    {ReadOperand, LdxZp, Fetch}, // $A6 LDX zp
    {ReadOperand, LaxZp, Fetch}, // $A7 LAX zp
    {Tay, Fetch}, // $A8 TAY
    {LdaImm, Fetch}, // $A9 LDA #
    {Tax, Fetch}, // $AA TAX
    {LxaImm, Fetch}, // $AB LXA #
    {AbsLow, AbsHigh, LdyAddr, Fetch}, // $AC LDY abs
    {AbsLow, AbsHigh, LdaAddr, Fetch}, // $AD LDA abs
    {AbsLow, AbsHigh, LdxAddr, Fetch}, // $AE LDX abs
    {AbsLow, AbsHigh, LaxAddr, Fetch}, // $AF LAX abs
    {Bcs, BranchTaken, BranchFixPage, Fetch}, // $B0 BCS rel
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, LdaAddr, Fetch}, // $B1 LDA (zp),Y
    {Kil, Fetch}, // $B2 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, LaxAddr, Fetch}, // $B3 LAX (zp),Y
    {ReadOperand, ZpIndexX, LdyAddr, Fetch}, // $B4 LDY zp,X
    {ReadOperand, ZpIndexX, LdaAddr, Fetch}, // $B5 LDA zp,X
    {ReadOperand, ZpIndexY, LdxAddr, Fetch}, // $B6 LDX zp,Y
    {ReadOperand, ZpIndexY, LaxAddr, Fetch}, // $B7 LAX zp,Y
    {Clv, Fetch}, // $B8 CLV
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, LdaAddr, Fetch}, // $B9 LDA abs,Y
    {Tsx, Fetch}, // $BA TSX
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, LasAddr, Fetch}, // $BB LAS abs,Y
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, LdyAddr, Fetch}, // $BC LDY abs,X
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, LdaAddr, Fetch}, // $BD LDA abs,X
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, LdxAddr, Fetch}, // $BE LDX abs,Y
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, LaxAddr, Fetch}, // $BF LAX abs,Y
    {CpyImm, Fetch}, // $C0 CPY #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, CmpAddr, Fetch}, // $C1 CMP (zp,X)
    {ReadOperand, Fetch}, // $C2 NOP #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, ReadAddr, DcpModify, WriteBack, Fetch}, // $C3 DCP (zp,X)
    {ReadOperand, CpyZp, Fetch}, // $C4 CPY zp
    {ReadOperand, CmpZp, Fetch}, // $C5 CMP zp
    {ReadOperand, ReadZpToAddr, DecModify, WriteBack, Fetch}, // $C6 DEC zp
    {ReadOperand, ReadZpToAddr, DcpModify, WriteBack, Fetch}, // $C7 DCP zp
    {Iny, Fetch}, // $C8 INY
    {CmpImm, Fetch}, // $C9 CMP #
    {Dex, Fetch}, // $CA DEX
    {AxsImm, Fetch}, // $CB AXS #
    {AbsLow, AbsHigh, CpyAddr, Fetch}, // $CC CPY abs
    {AbsLow, AbsHigh, CmpAddr, Fetch}, // $CD CMP abs
    {AbsLow, AbsHigh, ReadAddr, DecModify, WriteBack, Fetch}, // $CE DEC abs
    {AbsLow, AbsHigh, ReadAddr, DcpModify, WriteBack, Fetch}, // $CF DCP abs
    {Bne, BranchTaken, BranchFixPage, Fetch}, // $D0 BNE rel
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, CmpAddr, Fetch}, // $D1 CMP (zp),Y
    {Kil, Fetch}, // $D2 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, ReadAddr, DcpModify, WriteBack, Fetch}, // $D3 DCP (zp),Y
    {ReadOperand, ZpIndexX, ReadAddr, Fetch}, // $D4 NOP zp,X
    {ReadOperand, ZpIndexX, CmpAddr, Fetch}, // $D5 CMP zp,X
    {ReadOperand, ZpIndexX, ReadAddr, DecModify, WriteBack, Fetch}, // $D6 DEC zp,X
    {ReadOperand, ZpIndexX, ReadAddr, DcpModify, WriteBack, Fetch}, // $D7 DCP zp,X
    {Cld, Fetch}, // $D8 CLD
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, CmpAddr, Fetch}, // $D9 CMP abs,Y
    {DummyReadPc, Fetch}, // $DA NOP
    {AbsLow, AbsHighIndexY, AbsFixY, ReadAddr, DcpModify, WriteBack, Fetch}, // $DB DCP abs,Y
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, ReadAddr, Fetch}, // $DC NOP abs,X
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, CmpAddr, Fetch}, // $DD CMP abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, DecModify, WriteBack, Fetch}, // $DE DEC abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, DcpModify, WriteBack, Fetch}, // $DF DCP abs,X
    {CpxImm, Fetch}, // $E0 CPX #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, SbcAddr, Fetch}, // $E1 SBC (zp,X)
    {ReadOperand, Fetch}, // $E2 NOP #
    {ReadOperand, IndXDummyRead, IndXPointerLow, IndXPointerHigh, ReadAddr, IscModify, WriteBack, Fetch}, // $E3 ISC (zp,X)
    {ReadOperand, CpxZp, Fetch}, // $E4 CPX zp
    {ReadOperand, SbcZp, Fetch}, // $E5 SBC zp
    {ReadOperand, ReadZpToAddr, IncModify, WriteBack, Fetch}, // $E6 INC zp
    {ReadOperand, ReadZpToAddr, IscModify, WriteBack, Fetch}, // $E7 ISC zp
    {Inx, Fetch}, // $E8 INX
    {SbcImm, Fetch}, // $E9 SBC #
    {DummyReadPc, Fetch}, // $EA NOP
    {SbcImm, Fetch}, // $EB SBC #
    {AbsLow, AbsHigh, CpxAddr, Fetch}, // $EC CPX abs
    {AbsLow, AbsHigh, SbcAddr, Fetch}, // $ED SBC abs
    {AbsLow, AbsHigh, ReadAddr, IncModify, WriteBack, Fetch}, // $EE INC abs
    {AbsLow, AbsHigh, ReadAddr, IscModify, WriteBack, Fetch}, // $EF ISC abs
    {Beq, BranchTaken, BranchFixPage, Fetch}, // $F0 BEQ rel
    {ReadOperand, IndYPointerLow, IndYPointerHighRead, IndYFixRead, SbcAddr, Fetch}, // $F1 SBC (zp),Y
    {Trap, Fetch}, // $F2 KIL
    {ReadOperand, IndYPointerLow, IndYPointerHigh, IndYFix, ReadAddr, IscModify, WriteBack, Fetch}, // $F3 ISC (zp),Y
    {ReadOperand, ZpIndexX, ReadAddr, Fetch}, // $F4 NOP zp,X
    {ReadOperand, ZpIndexX, SbcAddr, Fetch}, // $F5 SBC zp,X
    {ReadOperand, ZpIndexX, ReadAddr, IncModify, WriteBack, Fetch}, // $F6 INC zp,X
    {ReadOperand, ZpIndexX, ReadAddr, IscModify, WriteBack, Fetch}, // $F7 ISC zp,X
    {Sed, Fetch}, // $F8 SED
    {AbsLow, AbsHighIndexYRead, AbsFixYRead, SbcAddr, Fetch}, // $F9 SBC abs,Y
    {DummyReadPc, Fetch}, // $FA NOP
    {AbsLow, AbsHighIndexY, AbsFixY, ReadAddr, IscModify, WriteBack, Fetch}, // $FB ISC abs,Y
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, ReadAddr, Fetch}, // $FC NOP abs,X
    {AbsLow, AbsHighIndexXRead, AbsFixXRead, SbcAddr, Fetch}, // $FD SBC abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, IncModify, WriteBack, Fetch}, // $FE INC abs,X
    {AbsLow, AbsHighIndexX, AbsFixX, ReadAddr, IscModify, WriteBack, Fetch}, // $FF ISC abs,X
};
// clang-format on

// Whether op is the last micro-operation, the one before Fetch, of every
// row it appears in (and appears at all).
constexpr bool endsEveryRow(MicroOp op) {
    bool seen = false;
    for (const auto& row : kMicrocode)
        for (int i = 0; i + 1 < 8; ++i)
            if (row[i] == op) {
                if (row[i + 1] != Fetch) return false;
                seen = true;
            }
    return seen;
}
} // namespace instruction_set

using instruction_set::endsEveryRow;
using instruction_set::kMicrocode;
