; Built-in drive ROM stand-in. The reset clears the drive's RAM, parks the
; serial port with CLK and DATA released and enters the idle loop, whose
; test at $EC9B the loader patches into the idle trap: with no ATN pending
; the drive goes to sleep there. The trap continues at $EBFF, where the
; loop answers ATN only by keeping DATA released (no device answers) and
; stays awake while ATN is held.

        .cpu "6502"

atnPending      = $7c           ; set by the wake-up on ATN, tested by the trap
commandPending  = $026c         ; tested by the trap as well
via1PortB       = $1800
via1DirectionB  = $1802
via1Enable      = $180e
via2PortB       = $1c00
via2DirectionB  = $1c02
via2Timer1Low   = $1c04
via2Enable      = $1c0e

atnIn           = $80           ; VIA 1 port B: 1 while ATN is asserted
atnAcknowledge  = $10

        * = $c000

reset   sei
        cld
        ldx #$ff
        txs
        lda #0
        tax
-       sta $0000,x             ; all 2 KB of RAM
        sta $0100,x
        sta $0200,x
        sta $0300,x
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        inx
        bne -
        lda #$7f                ; no VIA interrupts
        sta via1Enable
        sta via2Enable
        lda #0                  ; DATA OUT, CLK OUT and ATN acknowledge driven low:
        sta via1PortB           ; through the inverters CLK and DATA stay released
        lda #$1a
        sta via1DirectionB
        lda #0                  ; motor and LED off
        sta via2PortB
        lda #$0c
        sta via2DirectionB
        jmp idleLoop

; Interrupts are never enabled; one that arrives anyway is acknowledged.
irq     pha
        lda via2Timer1Low
        pla
nmi     rti

; ------------------------------------------------------------ idle loop
        * = $ebff
idleLoop
        lda via1PortB
        and #atnIn
        beq _released
        lda #atnAcknowledge     ; follow ATN with the acknowledge pin, so the
        sta via1PortB           ; hardware leaves DATA released: nobody answers
        lda #1
        sta atnPending          ; stay awake until ATN goes away
        jmp idleTest
_released
        lda #0
        sta via1PortB
        sta atnPending
        jmp idleTest

        * = $ec9b
idleTest
        .byte $f2, $00          ; the idle trap; it goes on at $EBFF
        jmp idleLoop

; ------------------------------------------- the other trap continuations
; The block write and track format traps are never reached from here, but
; where they continue the drive returns to its idle loop.
        * = $f5dc
        jmp idleLoop
        * = $f5f2
        rts
        * = $fd8b
        jmp idleLoop

        * = $fffa
        .word nmi, reset, irq
