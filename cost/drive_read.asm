; A drive ROM for the cost measurement's disk workload when the real drive
; ROM is missing: motor on, read mode, and the disk read without end: wait
; for a sync mark, then take 256 GCR bytes, each when the byte-ready line
; (SO, the CPU's overflow flag) says it has arrived.

        .cpu "6502"

via1PortB       = $1800
via1DirectionB  = $1802
via1Enable      = $180e
via2PortB       = $1c00          ; bit 7 low: the head is on a sync mark
via2PortA       = $1c01          ; the GCR byte under the head
via2DirectionB  = $1c02
via2DirectionA  = $1c03
via2Peripheral  = $1c0c
via2Enable      = $1c0e

motorOn         = $04
ledOn           = $08
densityTrack1   = $60            ; bit rate of tracks 1-17
mechanicsOutputs = $6f           ; stepper, motor, LED, density
readMode        = $ee            ; CA2 high: byte ready on SO; CB2 high: read
buffer          = $0300

        * = $c000

reset   sei
        cld
        ldx #$ff
        txs
        lda #$7f                ; no VIA interrupts
        sta via1Enable
        sta via2Enable
        lda #0                  ; CLK and DATA released, no ATN acknowledge
        sta via1PortB
        lda #$1a
        sta via1DirectionB
        lda #motorOn | ledOn | densityTrack1
        sta via2PortB
        lda #mechanicsOutputs
        sta via2DirectionB
        lda #0
        sta via2DirectionA
        lda #readMode
        sta via2Peripheral

block   bit via2PortB           ; wait for a sync mark
        bmi block
        lda via2PortA
        clv
        ldy #0
-       bvc -                   ; the next byte
        clv
        lda via2PortA
        sta buffer,y
        iny
        bne -
        jmp block

irq
nmi     rti

        * = $fffa
        .word nmi, reset, irq
