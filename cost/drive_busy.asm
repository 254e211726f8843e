; A drive ROM for the cost measurement that never reaches the idle trap:
; RAM, VIA 2's timer and the serial port every pass, so the drive CPU runs
; on every machine cycle.

        .cpu "6502"

via1PortB       = $1800
via2Timer1Low   = $1c04
via2AuxControl  = $1c0b

        * = $c000

reset   sei
        lda #$40                ; timer 1 free-running
        sta via2AuxControl
loop    inx
        stx $10
        lda via1PortB
        sta $0300,x
        lda via2Timer1Low
        inc $11
        jmp loop

irq
nmi     rti

        * = $fffa
        .word nmi, reset, irq
