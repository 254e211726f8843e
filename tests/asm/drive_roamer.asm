; A drive firmware that keeps every lazily run part of the drive busy: the
; read chain (syncs and byte readies, each wait with a time-out), short
; write-mode bursts over the turning disk, the head walking four tracks in
; and out by half tracks, the bit rate switched, VIA 2's timer 1 running free
; and VIA 1's timer 2 restarted from the interrupt handler. What each pass
; sees of the timers, the flags and port B goes to $0400-$06FF.
; Fills $C000-$FFFF.

        .cpu "6502"

via1Timer2Low   = $1808
via1Timer2High  = $1809
via1AuxControl  = $180b
via1Flags       = $180d
via1Enable      = $180e
via2PortB       = $1c00          ; bit 7 low: sync; bits 0-1 stepper; 5-6 bit rate
via2PortA       = $1c01
via2DirectionB  = $1c02
via2DirectionA  = $1c03
via2Timer1Low   = $1c04
via2Timer1High  = $1c05
via2AuxControl  = $1c0b
via2Peripheral  = $1c0c
via2Flags       = $1c0d
via2Enable      = $1c0e

readMode        = $ee            ; CA2 high: byte ready on SO; CB2 high: read
writeMode       = $ce            ; CB2 low: the head writes
pass            = $20
phase           = $21
lastFlags       = $22
interrupts      = $23

        * = $c000

reset   sei
        cld
        ldx #$ff
        txs
        lda #$6f                 ; stepper, motor, LED, bit rate as outputs
        sta via2DirectionB
        lda #$6c                 ; motor and LED on, the fastest bit rate
        sta via2PortB
        lda #$00
        sta via2DirectionA
        lda #readMode
        sta via2Peripheral
        lda #$40                 ; timer 1 free-running
        sta via2AuxControl
        lda #<3001
        sta via2Timer1Low
        lda #>3001
        sta via2Timer1High
        lda #$c0
        sta via2Enable
        lda #$00                 ; timer 2 one-shot
        sta via1AuxControl
        lda #$a0
        sta via1Enable
        lda #$20
        sta via1Timer2Low
        lda #$03
        sta via1Timer2High
        cli

next    inc pass
        ldx #0                   ; a sync within 65 536 polls
        ldy #0
sync    bit via2PortB
        bpl found
        dex
        bne sync
        dey
        bne sync
found   clv
        ldx #0
byte    ldy #0                   ; each byte within 256 polls
wait    bvs got
        dey
        bne wait
        beq stored
got     clv
        lda via2PortA
        sta $0300,x
stored  inx
        cpx #32
        bne byte

        ldx pass                 ; what this pass sees
        lda via2Timer1Low
        sta $0400,x
        lda via1Flags
        sta $0500,x
        lda via2PortB
        sta $0600,x

        lda pass                 ; every eighth pass a write burst
        and #$07
        cmp #$05
        bne step
        lda #$ff
        sta via2DirectionA
        lda #writeMode
        sta via2Peripheral
        ldx #16
burst   txa
        sta via2PortA
        clv
        ldy #0
wwait   bvs written
        dey
        bne wwait
written dex
        bne burst
        lda #readMode
        sta via2Peripheral
        lda #$00
        sta via2DirectionA

step    lda pass                 ; eight half tracks in, eight out
        and #$08
        beq inward
        lda #$ff
        bne move
inward  lda #$01
move    clc
        adc via2PortB
        and #$03
        sta phase
        lda via2PortB
        and #$fc
        ora phase
        sta via2PortB

        lda pass                 ; every fourth pass the other bit rate
        and #$03
        bne again
        lda via2PortB
        eor #$20
        sta via2PortB
again   jmp next

irq     pha
        lda via2Flags
        sta lastFlags
        lda via2Timer1Low        ; acknowledges timer 1
        lda via1Flags
        and #$20
        beq counted
        lda pass                 ; timer 2 again, for a time that moves
        sta via1Timer2Low
        lda #$02
        sta via1Timer2High
counted inc interrupts
        pla
        rti

        * = $fffa
        .word irq, reset, irq
