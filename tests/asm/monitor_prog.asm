; The monitor's test program: a loop that writes the border colour and
; calls a subroutine, at $C000 so the KERNAL's banking leaves it alone.
        * = $c000
start   sei
        lda #$00
loop    sta $d020        ; $C003
        jsr sub          ; $C006
        inc $02          ; $C009
        jmp loop         ; $C00B
sub     ldx #$05         ; $C00E
        jsr inner        ; $C010
        rts              ; $C013
inner   ldy #$07         ; $C014
        rts              ; $C016
