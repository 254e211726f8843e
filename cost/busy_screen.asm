; The busy screen of the cost measurement, loaded at $C000 and started there
; with interrupts off: 25 text rows of every character in every colour (a bad
; line every eighth raster line), eight sprites expanded both ways, all four
; CIA timers counting, the SID's three voices gated on through the filter,
; then a loop of CPU work that reads the raster line and a timer every pass.

        .cpu "6502"

screen          = $0400
colorRam        = $d800
spriteBlock     = $0d            ; sprite data at $0340
spriteData      = spriteBlock * 64
spritePointers  = screen + $03f8

vic             = $d000
vicControl1     = $d011
vicRaster       = $d012
vicEnable       = $d015
vicControl2     = $d016
vicExpandY      = $d017
vicMemory       = $d018
vicPriority     = $d01b
vicMulticolor   = $d01c
vicExpandX      = $d01d
vicSpriteColor  = $d027

sid             = $d400          ; voice n at sid + 7 * n
sidCutoffLow    = $d415
sidCutoffHigh   = $d416
sidResonance    = $d417          ; resonance in the high nibble, routing below
sidModeVolume   = $d418

cia1            = $dc00
cia2            = $dd00
ciaTimerALow    = $04
ciaTimerBLow    = $06
ciaInterrupts   = $0d
ciaControlA     = $0e
ciaControlB     = $0f

; Both timers of one CIA counting with their interrupts masked.
timers  .macro base
        lda #$7f
        sta \base + ciaInterrupts
        lda #$40
        sta \base + ciaTimerALow
        lda #$00
        sta \base + ciaTimerALow + 1
        sta \base + ciaTimerBLow + 1
        lda #$03
        sta \base + ciaTimerBLow
        lda #$11                ; timer A: continuous, latch loaded
        sta \base + ciaControlA
        lda #$51                ; timer B counts timer A's underflows
        sta \base + ciaControlB
        .endm

        * = $c000

start   sei
        ldx #0
-       txa                     ; screen codes 0-255 over the 1000 cells
        sta screen,x
        sta screen + $100,x
        sta screen + $200,x
        sta screen + $2e8,x
        and #$0f                ; and the sixteen colours
        sta colorRam,x
        sta colorRam + $100,x
        sta colorRam + $200,x
        sta colorRam + $2e8,x
        inx
        bne -

        ldx #62                 ; one sprite shape for all eight
        lda #$a5
-       sta spriteData,x
        dex
        bpl -

        ldx #0
        ldy #0
-       lda #spriteBlock
        sta spritePointers,y
        lda spriteX,y
        sta vic,x
        lda spriteY,y
        sta vic + 1,x
        tya
        clc
        adc #1
        sta vicSpriteColor,y
        inx
        inx
        iny
        cpy #8
        bne -

        ldx #vicSetupEnd - vicSetup - 2
-       lda vicSetup + 1,x      ; (register, value) pairs
        ldy vicSetup,x
        sta vic,y
        dex
        dex
        bpl -

        ldx #sidSetupEnd - sidSetup - 1
-       lda sidSetup,x          ; registers $00-$18 in order
        sta sid,x
        dex
        bpl -

        #timers cia1
        #timers cia2

loop    clc                     ; the CPU work of a busy program
        adc #3
        sta $10
        inc $11
        lda $2000,x
        sta $3000,x
        lda vicRaster
        lda cia1 + ciaTimerALow
        inx
        iny
        jmp loop

spriteX .byte 24, 54, 84, 114, 144, 174, 204, 234
spriteY .byte 50, 70, 90, 110, 130, 150, 170, 190

vicSetup
        .byte vicControl1 - vic, $1b   ; text, 25 rows, display on
        .byte vicControl2 - vic, $08   ; 40 columns
        .byte vicMemory - vic, $14     ; screen $0400, characters $1000
        .byte vicEnable - vic, $ff
        .byte vicExpandY - vic, $ff
        .byte vicExpandX - vic, $ff
        .byte vicMulticolor - vic, $0f
        .byte vicPriority - vic, $30
vicSetupEnd

sidSetup
        .byte $00, $11, $00, $08, $21, $09, $f0   ; voice 1: sawtooth
        .byte $00, $16, $00, $08, $41, $09, $f0   ; voice 2: pulse, 50 %
        .byte $00, $1c, $00, $00, $11, $09, $f0   ; voice 3: triangle
        .byte $00, $40                            ; cut-off
        .byte $f7                                 ; resonance, all voices filtered
        .byte $1f                                 ; low pass, volume 15
sidSetupEnd
