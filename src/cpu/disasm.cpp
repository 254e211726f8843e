// Disassembler: one formatter per opcode. Operands are read through the
// CPU's own memory map, so the text shows what the CPU would see under the
// current banking (reads have their usual side effects).
#include "cpu/cpu6510.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// clang-format off
constexpr const char* kFormats[256] = {
    "BRK", // $00
    "ORA ($%02X,X)", // $01
    "KIL", // $02
    "SLO ($%02X,X)", // $03
    "NOP $%02X", // $04
    "ORA $%02X", // $05
    "ASL $%02X", // $06
    "SLO $%02X", // $07
    "PHP", // $08
    "ORA #$%02X", // $09
    "ASL", // $0A
    "ANC #$%02X", // $0B
    "NOP $%04X", // $0C
    "ORA $%04X", // $0D
    "ASL $%04X", // $0E
    "SLO $%04X", // $0F
    "BPL $%04X", // $10
    "ORA ($%02X),Y", // $11
    "KIL", // $12
    "SLO ($%02X),Y", // $13
    "NOP $%02X,X", // $14
    "ORA $%02X,X", // $15
    "ASL $%02X,X", // $16
    "SLO $%02X,X", // $17
    "CLC", // $18
    "ORA $%04X,Y", // $19
    "NOP", // $1A
    "SLO $%04X,Y", // $1B
    "NOP $%04X,X", // $1C
    "ORA $%04X,X", // $1D
    "ASL $%04X,X", // $1E
    "SLO $%04X,X", // $1F
    "JSR $%04X", // $20
    "AND ($%02X,X)", // $21
    "KIL", // $22
    "RLA ($%02X,X)", // $23
    "BIT $%02X", // $24
    "AND $%02X", // $25
    "ROL $%02X", // $26
    "RLA $%02X", // $27
    "PLP", // $28
    "AND #$%02X", // $29
    "ROL", // $2A
    "ANC #$%02X", // $2B
    "BIT $%04X", // $2C
    "AND $%04X", // $2D
    "ROL $%04X", // $2E
    "RLA $%04X", // $2F
    "BMI $%04X", // $30
    "AND ($%02X),Y", // $31
    "KIL", // $32
    "RLA ($%02X),Y", // $33
    "NOP $%02X,X", // $34
    "AND $%02X,X", // $35
    "ROL $%02X,X", // $36
    "RLA $%02X,X", // $37
    "SEC", // $38
    "AND $%04X,Y", // $39
    "NOP", // $3A
    "RLA $%04X,Y", // $3B
    "NOP $%04X,X", // $3C
    "AND $%04X,X", // $3D
    "ROL $%04X,X", // $3E
    "RLA $%04X,X", // $3F
    "RTI", // $40
    "EOR ($%02X,X)", // $41
    "KIL", // $42
    "SRE ($%02X,X)", // $43
    "NOP $%02X", // $44
    "EOR $%02X", // $45
    "LSR $%02X", // $46
    "SRE $%02X", // $47
    "PHA", // $48
    "EOR #$%02X", // $49
    "LSR", // $4A
    "ALR #$%02X", // $4B
    "JMP $%04X", // $4C
    "EOR $%04X", // $4D
    "LSR $%04X", // $4E
    "SRE $%04X", // $4F
    "BVC $%04X", // $50
    "EOR ($%02X),Y", // $51
    "KIL", // $52
    "SRE ($%02X),Y", // $53
    "NOP $%02X,X", // $54
    "EOR $%02X,X", // $55
    "LSR $%02X,X", // $56
    "SRE $%02X,X", // $57
    "CLI", // $58
    "EOR $%04X,Y", // $59
    "NOP", // $5A
    "SRE $%04X,Y", // $5B
    "NOP $%04X,X", // $5C
    "EOR $%04X,X", // $5D
    "LSR $%04X,X", // $5E
    "SRE $%04X,X", // $5F
    "RTS", // $60
    "ADC ($%02X,X)", // $61
    "KIL", // $62
    "RRA ($%02X,X)", // $63
    "NOP $%02X", // $64
    "ADC $%02X", // $65
    "ROR $%02X", // $66
    "RRA $%02X", // $67
    "PLA", // $68
    "ADC #$%02X", // $69
    "ROR", // $6A
    "ARR #$%02X", // $6B
    "JMP ($%04X)", // $6C
    "ADC $%04X", // $6D
    "ROR $%04X", // $6E
    "RRA $%04X", // $6F
    "BVS $%04X", // $70
    "ADC ($%02X),Y", // $71
    "KIL", // $72
    "RRA ($%02X),Y", // $73
    "NOP $%02X,X", // $74
    "ADC $%02X,X", // $75
    "ROR $%02X,X", // $76
    "RRA $%02X,X", // $77
    "SEI", // $78
    "ADC $%04X,Y", // $79
    "NOP", // $7A
    "RRA $%04X,Y", // $7B
    "NOP $%04X,X", // $7C
    "ADC $%04X,X", // $7D
    "ROR $%04X,X", // $7E
    "RRA $%04X,X", // $7F
    "NOP #$%02X", // $80
    "STA ($%02X,X)", // $81
    "NOP #$%02X", // $82
    "SAX ($%02X,X)", // $83
    "STY $%02X", // $84
    "STA $%02X", // $85
    "STX $%02X", // $86
    "SAX $%02X", // $87
    "DEY", // $88
    "NOP #$%02X", // $89
    "TXA", // $8A
    "XAA #$%02X", // $8B
    "STY $%04X", // $8C
    "STA $%04X", // $8D
    "STX $%04X", // $8E
    "SAX $%04X", // $8F
    "BCC $%04X", // $90
    "STA ($%02X),Y", // $91
    "KIL", // $92
    "AHX ($%02X),Y", // $93
    "STY $%02X,X", // $94
    "STA $%02X,X", // $95
    "STX $%02X,Y", // $96
    "SAX $%02X,Y", // $97
    "TYA", // $98
    "STA $%04X,Y", // $99
    "TXS", // $9A
    "TAS $%04X,Y", // $9B
    "SHY $%04X,X", // $9C
    "STA $%04X,X", // $9D
    "SHX $%04X,Y", // $9E
    "AHX $%04X,Y", // $9F
    "LDY #$%02X", // $A0
    "LDA ($%02X,X)", // $A1
    "LDX #$%02X", // $A2
    "LAX ($%02X,X)", // $A3
    "LDY $%02X", // $A4
    "LDA $%02X", // $A5
    "LDX $%02X", // $A6
    "LAX $%02X", // $A7
    "TAY", // $A8
    "LDA #$%02X", // $A9
    "TAX", // $AA
    "LXA #$%02X", // $AB
    "LDY $%04X", // $AC
    "LDA $%04X", // $AD
    "LDX $%04X", // $AE
    "LAX $%04X", // $AF
    "BCS $%04X", // $B0
    "LDA ($%02X),Y", // $B1
    "KIL", // $B2
    "LAX ($%02X),Y", // $B3
    "LDY $%02X,X", // $B4
    "LDA $%02X,X", // $B5
    "LDX $%02X,Y", // $B6
    "LAX $%02X,Y", // $B7
    "CLV", // $B8
    "LDA $%04X,Y", // $B9
    "TSX", // $BA
    "LAS $%04X,Y", // $BB
    "LDY $%04X,X", // $BC
    "LDA $%04X,X", // $BD
    "LDX $%04X,Y", // $BE
    "LAX $%04X,Y", // $BF
    "CPY #$%02X", // $C0
    "CMP ($%02X,X)", // $C1
    "NOP #$%02X", // $C2
    "DCP ($%02X,X)", // $C3
    "CPY $%02X", // $C4
    "CMP $%02X", // $C5
    "DEC $%02X", // $C6
    "DCP $%02X", // $C7
    "INY", // $C8
    "CMP #$%02X", // $C9
    "DEX", // $CA
    "AXS #$%02X", // $CB
    "CPY $%04X", // $CC
    "CMP $%04X", // $CD
    "DEC $%04X", // $CE
    "DCP $%04X", // $CF
    "BNE $%04X", // $D0
    "CMP ($%02X),Y", // $D1
    "KIL", // $D2
    "DCP ($%02X),Y", // $D3
    "NOP $%02X,X", // $D4
    "CMP $%02X,X", // $D5
    "DEC $%02X,X", // $D6
    "DCP $%02X,X", // $D7
    "CLD", // $D8
    "CMP $%04X,Y", // $D9
    "NOP", // $DA
    "DCP $%04X,Y", // $DB
    "NOP $%04X,X", // $DC
    "CMP $%04X,X", // $DD
    "DEC $%04X,X", // $DE
    "DCP $%04X,X", // $DF
    "CPX #$%02X", // $E0
    "SBC ($%02X,X)", // $E1
    "NOP #$%02X", // $E2
    "ISC ($%02X,X)", // $E3
    "CPX $%02X", // $E4
    "SBC $%02X", // $E5
    "INC $%02X", // $E6
    "ISC $%02X", // $E7
    "INX", // $E8
    "SBC #$%02X", // $E9
    "NOP", // $EA
    "SBC #$%02X", // $EB
    "CPX $%04X", // $EC
    "SBC $%04X", // $ED
    "INC $%04X", // $EE
    "ISC $%04X", // $EF
    "BEQ $%04X", // $F0
    "SBC ($%02X),Y", // $F1
    nullptr, // $F2
    "ISC ($%02X),Y", // $F3
    "NOP $%02X,X", // $F4
    "SBC $%02X,X", // $F5
    "INC $%02X,X", // $F6
    "ISC $%02X,X", // $F7
    "SED", // $F8
    "SBC $%04X,Y", // $F9
    "NOP", // $FA
    "ISC $%04X,Y", // $FB
    "NOP $%04X,X", // $FC
    "SBC $%04X,X", // $FD
    "INC $%04X,X", // $FE
    "ISC $%04X,X", // $FF
};
// clang-format on

// Relative branches: opcodes $10, $30, ..., $F0.
constexpr bool isBranch(unsigned opcode) {
    return (opcode & 0x1F) == 0x10;
}

void formatInstruction(CPU6510& cpu, unsigned opcode) {
    const char* format = kFormats[opcode];
    const uint16_t at = cpu.disasmAddr;
    if (std::strstr(format, "%02X")) {
        std::snprintf(cpu.disasmText, sizeof cpu.disasmText, format, cpu.read(uint16_t(at + 1)));
        cpu.disasmAddr = uint16_t(at + 2);
    } else if (isBranch(opcode)) {
        const int8_t offset = int8_t(cpu.read(uint16_t(at + 1)));
        std::snprintf(cpu.disasmText, sizeof cpu.disasmText, format,
                      unsigned(uint16_t(at + 2 + offset)));
        cpu.disasmAddr = uint16_t(at + 2);
    } else if (std::strstr(format, "%04X")) {
        // High byte first, as the CPU reads a vector.
        const uint8_t high = cpu.read(uint16_t(at + 2));
        const uint8_t low = cpu.read(uint16_t(at + 1));
        std::snprintf(cpu.disasmText, sizeof cpu.disasmText, format, unsigned(high << 8 | low));
        cpu.disasmAddr = uint16_t(at + 3);
    } else {
        std::snprintf(cpu.disasmText, sizeof cpu.disasmText, "%s", format);
        cpu.disasmAddr = uint16_t(at + 1);
    }
}

template <unsigned Opcode> void formatOpcode(CPU6510& cpu) {
    if constexpr (kFormats[Opcode] == nullptr)
        cpu.disassembleTrap();
    else
        formatInstruction(cpu, Opcode);
}

template <std::size_t... Opcodes>
void fillFormatters(DisasmFormatter (&table)[256], std::index_sequence<Opcodes...>) {
    ((table[Opcodes] = &formatOpcode<Opcodes>), ...);
}

} // namespace

void fillDisasmTable(DisasmFormatter (&table)[256]) {
    fillFormatters(table, std::make_index_sequence<256>{});
}
