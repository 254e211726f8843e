; Both CIAs with masked continuous timers, so that their underflows pass
; unseen between register accesses: CIA 1 timer A (latch 37) with timer B
; counting its underflows (latch 2); CIA 2 timer A (latch 5) and timer B on
; the clock (latch 100), B switched between one-shot and continuous now and
; then. A polling loop of drifting length reads every counter byte into
; screen rows, collects the flags and force-loads CIA 1 timer A; once in a
; while CIA 1's timer interrupts are unmasked, acknowledged and masked again.
; Loaded at $C000, entered at $C000; no interrupt is taken.
screen  = $0400
flags1  = $04            ; every CIA 1 flag seen
flags2  = $05            ; every CIA 2 flag seen

        * = $c000
        sei
        lda #$7f         ; every source masked off, pending flags cleared
        sta $dc0d
        sta $dd0d
        lda $dc0d
        lda $dd0d
        lda #0
        sta flags1
        sta flags2

        lda #37          ; CIA 1 timer A latch 37, timer B latch 2
        sta $dc04
        lda #0
        sta $dc05
        sta $dc07
        lda #2
        sta $dc06
        lda #5           ; CIA 2 timer A latch 5, timer B latch 100
        sta $dd04
        lda #0
        sta $dd05
        sta $dd07
        lda #100
        sta $dd06
        lda #$11         ; load and start, continuous
        sta $dc0e
        sta $dd0e
        sta $dd0f
        lda #$51         ; CIA 1 timer B counts timer A's underflows
        sta $dc0f

        ldx #0
loop    lda $dc04
        sta screen,x
        lda $dc06
        sta screen + $100,x
        lda $dd04
        sta screen + $200,x
        lda $dd06
        sta screen + $300,x
        lda $dc05
        eor $dd07
        sta screen + $80,x
        inx
        txa
        and #$3f
        bne +
        lda $dc0d
        ora flags1
        sta flags1
        lda $dd0d
        ora flags2
        sta flags2
+       txa
        and #$7f
        bne +
        lda #$11         ; force load, still continuous
        sta $dc0e
        lda #$19         ; CIA 2 timer B one-shot from its latch
        sta $dd0f
+       txa
        bne +
        lda #$11         ; CIA 2 timer B continuous again
        sta $dd0f
        lda #$83         ; CIA 1 timer interrupts on, acknowledged, off
        sta $dc0d
        lda $dc0d
        lda #$03
        sta $dc0d
+       lda $d012        ; a drifting delay
        and #7
        tay
-       dey
        bpl -
        jmp loop
