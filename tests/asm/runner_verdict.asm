; Reports a verdict through $D7FF, then parks on a jump to itself.
        * = $c000
        sei
        lda #$2a
        sta $d7ff
park    jmp park
