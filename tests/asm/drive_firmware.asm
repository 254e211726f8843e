; A stand-in drive firmware: just enough of a 1541 ROM to exercise the
; drive CPU's traps, its idle loop, the ATN wake-up (polling VIA 1's CA1
; flag) and the VIAs' timer interrupts. Fills $C000-$FFFF; the trap opcodes sit where the ROM patches
; put them.

atnCount   = $0300       ; passes through the idle loop that found ATN pending
idleCount  = $0301       ; passes through the idle loop
afterWrite = $0302       ; reached the code after the block-write trap
beforeWrite = $0303      ; the subroutine called before that trap ran
afterFormat = $0304      ; reached the code after the format trap
irqCount   = $0310       ; timer interrupts served

        * = $c000
reset   sei
        ldx #$ff
        txs
        cld
        lda #$1a         ; DATA OUT, CLK OUT and the ATN acknowledge as outputs
        sta $1802
        lda #$00         ; all low: both lines released, ATN not acknowledged
        sta $1800
        lda #$01         ; CA1 flags on the rising edge: ATN asserted
        sta $180c
        jmp idle

        * = $c100
park    jmp park         ; interrupts masked since reset

        * = $c110
waitIrq cli
spin    jmp spin         ; interrupts enabled

        * = $c120
        .byte $f2, $07   ; an unknown trap number: skipped as a JAM
        inx              ; skipped with it
        iny
stop    jmp stop

irq     pha
        lda $1c04        ; acknowledge timer 1 on both VIAs
        lda $1804
        inc irqCount
        pla
        rti

        * = $ebff
idle    lda $180d        ; VIA 1 CA1: ATN was asserted
        and #$02
        beq +
        lda $1801        ; acknowledge
        jsr atnServe
+       inc idleCount
        jmp idleTest

; Answers ATN as the drive does: acknowledge it and hold DATA while the
; computer keeps ATN low, then let go of both.
atnServe inc atnCount
        lda $1800
        ora #$12         ; ATN acknowledge and DATA OUT
        sta $1800
-       lda $1800
        bmi -            ; ATN IN reads 1 while ATN is asserted
        lda $1800
        and #$ed
        sta $1800
        rts

        * = $ec9b
idleTest .byte $f2, $00

        * = $f594
        jsr prepare
        .byte $f2, $01

        * = $f5dc
        inc afterWrite
wrote   jmp wrote

        * = $f5f2
prepare inc beforeWrite
        rts

        * = $fb0c
        .byte $f2, $02

        * = $fd8b
        inc afterFormat
formatted jmp formatted

        * = $fffa
        .word reset, reset, irq
