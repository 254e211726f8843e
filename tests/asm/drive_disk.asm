; Drive code that works the disk itself, as fast loaders and copiers do:
; it polls byte ready on V (BVC), reads and writes port A, watches SYNC on
; PB7 and decodes GCR on its own. Loaded into drive RAM at $0400; each
; entry ends at `finished`, a JMP to itself.
;
; Parameters and results in zero page:
;   header   $80-$84  the first five GCR bytes of the header to look for
;   latch    $8c/$8d  VIA 2 timer 1 latch (free-running)
;   portB    $8f      VIA 2 port B: motor, LED, zone, stepper phase
;   count    $86/$87  timer 1 underflows counted while polling
;   samples  $90-$9b  two samples: underflow count, IFR before, T1 low, T1 high
;   syncs    $98      syncs that began within four timer periods
; Buffers: GCR bytes at $0600-$0744 (read into, or written from), the
; decoded block ($07, 256 bytes, checksum, 2 off-bytes) at $0200-$0303.

header  = $80
count   = $86
latch   = $8c
portB   = $8f
sample1 = $90
sample2 = $94
syncs   = $98
src     = $a0
dst     = $a2
groups  = $a4
nyb     = $a5
hi      = $a6
prevPb  = $a7
quint   = $e0           ; five GCR bytes being decoded

gcrBuffer = $0600
decoded   = $0200

via2PortB = $1c00
via2PortA = $1c01
via2DdrA  = $1c03
via2T1Low = $1c04
via2T1High = $1c05
via2Acr   = $1c0b
via2Pcr   = $1c0c
via2Ifr   = $1c0d
via2Ier   = $1c0e
via1Ier   = $180e

        * = $0400
        jmp readSector
        jmp writeSector
        jmp timeRevolution
        jmp countSyncs
finished jmp finished   ; $040c

; ------------------------------------------------------------ set-up
setup   sei
        lda #$6f        ; stepper, motor, LED and zone as outputs
        sta $1c02
        lda portB
        sta via2PortB
        lda #$ee        ; read mode, byte ready on SO
        sta via2Pcr
        lda #$41        ; timer 1 free-running, port A latched
        sta via2Acr
        lda #0
        sta via2DdrA
        sta count
        sta count+1
        lda latch
        sta via2T1Low
        lda latch+1
        sta via2T1High
        lda #$7f
        sta via2Ier
        sta via1Ier
        rts

; Counts a timer 1 underflow that came since the last look.
pollT1  lda via2Ifr
        and #$40
        beq +
        lda via2T1Low   ; acknowledges the flag
        inc count
        bne +
        inc count+1
+       rts

; Waits for a sync to begin and to end; V is clear afterwards.
waitSync
        jsr pollT1
        bit via2PortB
        bmi waitSync    ; PB7 = 1: no sync under the head
-       bit via2PortB
        bpl -           ; the sync goes on
        lda via2PortA
        clv
        rts

; The next header whose first five GCR bytes match.
findHeader
        jsr waitSync
        ldx #0
-       bvc *
        clv
        lda via2PortA
        cmp header,x
        bne findHeader
        inx
        cpx #5
        bne -
        rts

; --------------------------------------------------------- read a block
readSector
        jsr setup
        jsr findHeader
        jsr waitSync    ; the data block's sync
        ldy #0
-       bvc *
        clv
        lda via2PortA
        sta gcrBuffer,y
        iny
        bne -
-       bvc *
        clv
        lda via2PortA
        sta gcrBuffer+256,y
        iny
        cpy #69
        bne -
        jsr decode
        jmp finished

; 65 groups of five GCR bytes become 260 bytes at `decoded`.
decode  lda #<gcrBuffer
        sta src
        lda #>gcrBuffer
        sta src+1
        lda #<decoded
        sta dst
        lda #>decoded
        sta dst+1
        lda #65
        sta groups
_group  ldy #4
-       lda (src),y
        sta quint,y
        dey
        bpl -
        clc
        lda src
        adc #5
        sta src
        bcc +
        inc src+1
+       ldx #8          ; eight codes of five bits, high nybble first
_code   lda #0
        ldy #5
-       asl quint+4
        rol quint+3
        rol quint+2
        rol quint+1
        rol quint
        rol a
        dey
        bne -
        tay
        lda gcrTable,y
        sta nyb
        txa
        lsr a
        bcs _low
        lda nyb
        asl a
        asl a
        asl a
        asl a
        sta hi
        jmp _next
_low    lda nyb
        and #$0f
        ora hi
        ldy #0
        sta (dst),y
        inc dst
        bne _next
        inc dst+1
_next   dex
        bne _code
        dec groups
        bne _group
        rts

; Five-bit code -> nybble; $ff for the codes that are no GCR.
gcrTable
        .byte $ff, $ff, $ff, $ff, $ff, $ff, $ff, $ff
        .byte $ff, $08, $00, $01, $ff, $0c, $04, $05
        .byte $ff, $ff, $02, $03, $ff, $0f, $06, $07
        .byte $ff, $09, $0a, $0b, $ff, $0d, $0e, $ff

; -------------------------------------------------------- write a block
; Finds the header, lets the rest of it and eight gap bytes pass (5 + 8),
; then writes from the ninth: the splice, a sync of five $ff over the old
; one and the 325 GCR bytes from the buffer, as the DOS does.
writeSector
        jsr setup
        jsr findHeader
        ldx #13
-       bvc *
        clv
        lda via2PortA
        dex
        bne -
        lda #$ff
        sta via2DdrA
        lda via2Pcr
        and #$1f
        ora #$c0        ; CB2 low: write
        sta via2Pcr
        lda #$ff
        sta via2PortA
        ldx #5
-       bvc *
        clv
        dex
        bne -
        ldy #0
-       lda gcrBuffer,y
        bvc *
        clv
        sta via2PortA
        iny
        bne -
-       lda gcrBuffer+256,y
        bvc *
        clv
        sta via2PortA
        iny
        cpy #69
        bne -
        bvc *           ; the last byte goes out
        clv
        bvc *
        clv
        lda via2Pcr
        ora #$e0        ; CB2 high: read
        sta via2Pcr
        lda #0
        sta via2DdrA
        jmp finished

; ------------------------------------------------ time one revolution
; The timer at two passes of the same header.
timeRevolution
        jsr setup
        jsr findHeader
        ldx #0
        jsr sample
        jsr findHeader
        ldx #4
        jsr sample
        jmp finished

; Underflow count, IFR, then timer 1 low (acknowledging) and high.
sample  lda count
        sta sample1,x
        lda via2Ifr
        sta sample1+1,x
        lda via2T1Low
        sta sample1+2,x
        lda via2T1High
        sta sample1+3,x
        lda sample1+1,x
        and #$40
        beq +
        inc count
+       rts

; ------------------------------------- count syncs in four timer periods
countSyncs
        jsr setup
        lda #0
        sta syncs
-       lda via2Ifr     ; start at an underflow
        and #$40
        beq -
        lda via2T1Low
        ldx #4
        lda via2PortB
        sta prevPb
_look   lda via2Ifr
        and #$40
        beq +
        lda via2T1Low
        dex
        beq _done
+       lda via2PortB
        tay
        eor prevPb
        and prevPb      ; PB7 went from 1 to 0: a sync began
        bpl +
        inc syncs
+       sty prevPb
        jmp _look
_done   jmp finished
