; A drive firmware that only walks the head inwards: one stepper phase
; every few thousand cycles through VIA 2 port B, as the real firmware's
; seek does, so every run produces head moves. Fills $C000-$FFFF.
        * = $c000
reset   sei
        ldx #$ff
        txs
        lda #$0b         ; stepper phases and the LED as outputs
        sta $1c02
        lda #$00
        sta $1c00
step    lda $1c00
        clc
        adc #$01         ; next phase: the head moves in by half a track
        and #$03
        sta $1c00
        ldy #$10
wait    ldx #$00
delay   dex
        bne delay
        dey
        bne wait
        jmp step

        * = $fffa
        .word reset, reset, reset
