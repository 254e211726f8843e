; Tells the CIA model apart by the one cycle: timer A of CIA 1 underflows
; every 14 cycles and the ICR is polled in a loop of 13, so the reads drift
; through every phase of the timer, at most one underflow between two, and
; one falls into an underflow cycle. The old 6526 answers it with the flag
; alone ($01), the 6526A with the flag and IR ($81).
; Verdict through $D7FF: $0B old 6526, $0A 6526A.
        * = $c000
        sei
        lda #$7f
        sta $dc0d       ; every source masked off
        lda #$00
        sta $dc0e       ; timer A stopped
        lda $dc0d       ; nothing pending
        lda #$0d
        sta $dc04
        lda #$00
        sta $dc05       ; latch 13
        lda #$81
        sta $dc0d       ; timer A enabled
        lda #$11
        sta $dc0e       ; load and start, continuous
        ldx #$00
poll    lda $dc0d       ; 4
        cmp #$01        ; 2
        beq old         ; 2
        dex             ; 2
        bne poll        ; 3
        lda #$0a
        sta $d7ff
park    jmp park
old     lda #$0b
        sta $d7ff
        jmp park
