; A volume-register digi: $D418 alternates between 15 and 0 every 507/510
; cycles (a 968.8 Hz square wave), with the screen blanked so that no bad
; line delays a write.
        * = $c000
        sei
        lda #$0b
        sta $d011
loop    lda #$0f
        sta $d418
        ldx #100
high    dex
        bne high
        lda #$00
        sta $d418
        ldx #100
low     dex
        bne low
        jmp loop
