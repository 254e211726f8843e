; Built-in KERNAL stand-in. Sets the machine up as the KERNAL of a C64
; leaves it (CPU port, both CIAs with the 60 Hz system timer, VIC-II with
; the screen at $0400 and the character set at $1000, light blue on blue),
; then shows which ROM files were not found and where they belong, with a
; little demonstration below: a border colour band moved along by a raster
; interrupt, one sprite going to and fro and a short tone at start-up.

        .cpu "6502"

; Screen codes of the upper-case character set: capitals at 0-31,
; blank, digits and punctuation keep their ASCII codes.
        .enc "display"
        .cdef " ?", $20
        .cdef "@_", $00

; ---- hardware ----
cpuDirection    = $00
cpuPort         = $01
screen          = $0400
spritePointers  = screen + $03f8
colorRam        = $d800
vic             = $d000
vicBorder       = $d020
vicRasterCompare = $d012
vicControl1     = $d011
vicIrqLatch     = $d019
vicIrqMask      = $d01a
sid             = $d400
cia1            = $dc00
cia2            = $dd00

; 985 248 Hz / 60: the system timer's period in PAL cycles.
systemTimerLatch = 16421

; ---- RAM used by the stand-in (the keyboard buffer at $0277 with its
; count at $C6 is only ever emptied) ----
jiffyClock      = $a0           ; 3 bytes, high byte first
keyCount        = $c6
screenPointer   = $f4           ; 2 bytes
bandState       = $f6           ; 0: next raster interrupt opens the band
frameCount      = $f7
spriteX         = $f8           ; 2 bytes, 9-bit X coordinate
spriteDirection = $fa           ; 0 right, 1 left
colorPointer    = $f0           ; 2 bytes
slotLength      = $f2
textPointer     = $fb           ; 2 bytes
toneTime        = $fd           ; jiffies until the start-up tone ends
bandPhase       = $fe
toneDelay       = $ff           ; jiffies until the start-up tone begins
irqVector       = $0314
brkVector       = $0316
nmiVector       = $0318
spriteData      = $0340         ; sprite block 13

; ---- the demonstration's geometry ----
bandTop         = 203           ; raster line of text row 19
bandBottom      = 243           ; raster line of text row 24
spriteY         = 212
spriteLeft      = 24
spriteRight     = 320
namesRow        = 7
folderRow       = 10
namesColor      = 1             ; white
textColor       = 14            ; light blue

        * = $e000

; The loader writes the names of the missing ROM files here: upper-case
; ASCII separated by blanks, ended by a zero byte.
missingNames
        .fill 40, 0
; And the folder they were looked for in, the same way.
romFolder
        .fill 40, 0

; ---------------------------------------------------------------- reset
reset   sei
        cld
        ldx #$ff
        txs
        lda #$37                ; BASIC, KERNAL and I/O visible; the data
        sta cpuPort             ; first, as RAM may hold anything there
        lda #$2f                ; port lines 0-3 and 5 are outputs
        sta cpuDirection
        jsr initCias
        jsr silenceSid
        jsr clearRam
        jsr initVectors
        jsr initVic
        jsr clearScreen
        jsr showMessage
        jsr showMissingNames
        jsr startDemo
        cli
idle    jmp idle

; Both CIAs quiet, keyboard columns as outputs, VIC bank 0 with the serial
; lines released, then CIA 1 timer A as the system timer interrupt.
initCias
        lda #$7f                ; mask every interrupt source
        sta cia1 + $0d
        sta cia2 + $0d
        lda #0
        sta cia1 + $0e
        sta cia1 + $0f
        sta cia2 + $0e
        sta cia2 + $0f
        sta cia1 + $03          ; keyboard rows are inputs
        sta cia2 + $03          ; user port inputs
        lda #$ff
        sta cia1 + $02          ; keyboard columns are outputs
        sta cia1 + $00          ; no column selected
        lda #$07                ; bank 0; ATN, CLK and DATA released
        sta cia2 + $00
        lda #$3f
        sta cia2 + $02
        lda #<systemTimerLatch
        sta cia1 + $04
        lda #>systemTimerLatch
        sta cia1 + $05
        lda #$81                ; timer A underflow interrupts
        sta cia1 + $0d
        lda #$11                ; load the latch, count continuously
        sta cia1 + $0e
        lda cia1 + $0d          ; drop whatever was pending
        lda cia2 + $0d
        rts

silenceSid
        lda #0
        ldx #$18
-       sta sid,x
        dex
        bpl -
        rts

; Zero page above the CPU port, and pages 2 and 3.
clearRam
        lda #0
        ldx #2
-       sta $00,x
        inx
        bne -
-       sta $0200,x
        sta $0300,x
        inx
        bne -
        rts

initVectors
        lda #<irqMain
        sta irqVector
        lda #>irqMain
        sta irqVector + 1
        lda #<irqDone
        sta brkVector
        lda #>irqDone
        sta brkVector + 1
        lda #<nmiMain
        sta nmiVector
        lda #>nmiMain
        sta nmiVector + 1
        rts

initVic
        ldx #vicSetupEnd - vicSetup - 1
-       lda vicSetup,x
        sta vic,x
        dex
        bpl -
        rts

vicSetup
        .fill 16, 0             ; sprite coordinates
        .byte 0                 ; $D010 sprite X bit 8
        .byte $1b               ; $D011 25 rows, display on, YSCROLL 3
        .byte 0                 ; $D012 raster compare
        .byte 0, 0              ; $D013-$D014 light pen
        .byte 0                 ; $D015 sprites off
        .byte $c8               ; $D016 40 columns, XSCROLL 0
        .byte 0                 ; $D017 no Y expansion
        .byte $14               ; $D018 screen $0400, characters $1000
        .byte $0f               ; $D019 acknowledge every source
        .byte 0                 ; $D01A no VIC interrupts yet
        .byte 0, 0, 0           ; $D01B-$D01D priority, multicolour, X expansion
        .byte 0, 0              ; $D01E-$D01F collisions (read only)
        .byte textColor, 6      ; $D020 border light blue, $D021 background blue
        .byte 1, 2, 3           ; $D022-$D024 background colours 1-3
        .byte 4, 0              ; $D025-$D026 sprite multicolours
        .byte 1, 2, 3, 4, 5, 6, 7, 12 ; $D027-$D02E sprite colours
vicSetupEnd

clearScreen
        ldx #0
-       lda #' '
        sta screen,x
        sta screen + $100,x
        sta screen + $200,x
        sta screen + $300,x
        lda #textColor
        sta colorRam,x
        sta colorRam + $100,x
        sta colorRam + $200,x
        sta colorRam + $300,x
        inx
        bne -
        rts

; Copies the message lines: each is a screen address, a length and the
; screen codes; a zero address ends the table.
showMessage
        lda #<messageLines
        sta textPointer
        lda #>messageLines
        sta textPointer + 1
_line   ldy #0
        lda (textPointer),y
        sta screenPointer
        iny
        lda (textPointer),y
        beq _done
        sta screenPointer + 1
        iny
        lda (textPointer),y
        tax                     ; characters in the line
        lda textPointer         ; step over the three header bytes
        clc
        adc #3
        sta textPointer
        bcc +
        inc textPointer + 1
+       ldy #0
-       lda (textPointer),y
        sta (screenPointer),y
        iny
        dex
        bne -
        tya                     ; step over the text
        clc
        adc textPointer
        sta textPointer
        bcc _line
        inc textPointer + 1
        bne _line
_done   rts

; The list of missing names and the folder they were looked for in, each
; centred on its row, in white.
showMissingNames
        lda #<missingNames
        ldx #>missingNames
        ldy #namesRow
        jsr showSlot
        lda #<romFolder
        ldx #>romFolder
        ldy #folderRow
        ; fall through

; Centres the zero-ended text of the slot at X:A (at most 40 characters)
; on text row Y, in white.
showSlot
        sta textPointer
        stx textPointer + 1
        lda #<screen            ; the row's first cell: screen + 40 * Y
        sta screenPointer
        lda #>screen
        sta screenPointer + 1
-       dey
        bmi +
        lda screenPointer
        clc
        adc #40
        sta screenPointer
        bcc -
        inc screenPointer + 1
        bne -
+       ldy #0
-       lda (textPointer),y
        beq +
        iny
        cpy #40
        bne -
+       tya
        beq _done               ; nothing to show
        sta slotLength
        lda #40
        sec
        sbc slotLength
        lsr a                   ; first column
        clc
        adc screenPointer
        sta screenPointer
        sta colorPointer
        lda screenPointer + 1
        adc #0
        sta screenPointer + 1
        clc
        adc #>(colorRam - screen)
        sta colorPointer + 1
        ldy #0
-       lda (textPointer),y
        cmp #$40                ; capitals to their screen codes
        bcc +
        and #$3f
+       sta (screenPointer),y
        lda #namesColor
        sta (colorPointer),y
        iny
        cpy slotLength
        bne -
_done   rts

; Sprite 0 in the demonstration row, the raster interrupt at the top of
; the border band and voice 1 set for a short triangle tone.
startDemo
        ldx #62
-       lda spriteShape,x
        sta spriteData,x
        dex
        bpl -
        lda #spriteData / 64
        sta spritePointers
        lda #spriteLeft
        sta spriteX
        sta vic + $00
        lda #0
        sta spriteX + 1
        sta spriteDirection
        sta vic + $10
        lda #spriteY
        sta vic + $01
        lda #7                  ; yellow
        sta vic + $27
        lda #1
        sta vic + $15
        lda #bandTop
        sta vicRasterCompare
        lda vicControl1
        and #$7f                ; compare bit 8 clear
        sta vicControl1
        lda #$0f
        sta vicIrqLatch
        lda #1                  ; raster interrupt on
        sta vicIrqMask
        lda #$0f                ; full volume
        sta sid + $18
        lda #<toneFrequency
        sta sid + $00
        lda #>toneFrequency
        sta sid + $01
        lda #$09                ; attack 2 ms, decay 750 ms
        sta sid + $05
        lda #$00                ; sustain 0, release 6 ms
        sta sid + $06
        lda #toneDelayJiffies
        sta toneDelay
        lda #15                 ; a quarter of a second
        sta toneTime
        rts

; The machine reset runs the first 0.8 s without sound output, so the tone
; begins once the screen can be seen and heard.
toneDelayJiffies = 54

toneFrequency = 7493            ; 440 Hz at 985 248 Hz

; ---------------------------------------------------------- interrupts
irq     pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the pushed status: B set by BRK
        and #$10
        bne +
        jmp (irqVector)
+       jmp (brkVector)

irqMain lda vicIrqLatch
        and #$01
        beq +
        sta vicIrqLatch         ; acknowledge the raster interrupt
        jsr rasterStep
+       lda cia1 + $0d          ; reading acknowledges the timer
        and #$01
        beq irqDone
        jsr systemTick
irqDone pla
        tay
        pla
        tax
        pla
        rti

nmi     jmp (nmiVector)

nmiMain pha
        lda cia2 + $0d          ; acknowledge CIA 2
        pla
        rti

; 60 times a second: the jiffy clock, the start-up tone, and typed keys
; are taken from the keyboard buffer and dropped.
systemTick
        inc jiffyClock + 2
        bne +
        inc jiffyClock + 1
        bne +
        inc jiffyClock
+       lda toneDelay
        beq _tone
        dec toneDelay
        bne _keys
        lda #$11                ; triangle, gate on
        sta sid + $04
        bne _keys
_tone   lda toneTime
        beq _keys
        dec toneTime
        bne _keys
        lda #$10                ; gate off: the tone releases
        sta sid + $04
_keys   lda #0
        sta keyCount
        rts

; Twice a frame: the top of the band takes the colour of this phase, the
; bottom restores the border and moves the demonstration on by a frame.
rasterStep
        lda bandState
        bne _bottom
        ldx bandPhase
        lda bandColors,x
        sta vicBorder
        lda #bandBottom
        sta vicRasterCompare
        inc bandState
        rts
_bottom lda #textColor
        sta vicBorder
        lda #bandTop
        sta vicRasterCompare
        lda #0
        sta bandState
        inc frameCount
        lda frameCount
        and #7                  ; a new colour every eighth frame
        bne moveSprite
        lda bandPhase
        clc
        adc #1
        and #7
        sta bandPhase
moveSprite
        lda spriteDirection
        bne _left
        inc spriteX
        bne +
        inc spriteX + 1
+       lda spriteX + 1
        beq _place
        lda spriteX
        cmp #<spriteRight
        bcc _place
        inc spriteDirection     ; at the right edge: turn
        bne _place
_left   lda spriteX
        bne +
        dec spriteX + 1
+       dec spriteX
        lda spriteX + 1
        bne _place
        lda spriteX
        cmp #spriteLeft + 1
        bcs _place
        dec spriteDirection     ; at the left edge: turn
_place  lda spriteX
        sta vic + $00
        lda spriteX + 1
        and #1
        sta vic + $10
        rts

bandColors
        .byte 1, 7, 13, 3, 5, 10, 8, 4

; A ball, 24 x 21.
spriteShape
        .byte %00000000, %01111110, %00000000
        .byte %00000011, %11111111, %11000000
        .byte %00001111, %11111111, %11110000
        .byte %00011111, %11111111, %11111000
        .byte %00111111, %11111111, %11111100
        .byte %00111111, %11111111, %11111100
        .byte %01111111, %11111111, %11111110
        .byte %01111111, %11111111, %11111110
        .byte %11111111, %11111111, %11111111
        .byte %11111111, %11111111, %11111111
        .byte %11111111, %11111111, %11111111
        .byte %11111111, %11111111, %11111111
        .byte %11111111, %11111111, %11111111
        .byte %01111111, %11111111, %11111110
        .byte %01111111, %11111111, %11111110
        .byte %00111111, %11111111, %11111100
        .byte %00111111, %11111111, %11111100
        .byte %00011111, %11111111, %11111000
        .byte %00001111, %11111111, %11110000
        .byte %00000011, %11111111, %11000000
        .byte %00000000, %01111110, %00000000

; ------------------------------------------------------------- message
line    .macro row, txt
        .word screen + \row * 40 + (40 - len(\txt)) / 2
        .byte len(\txt)
        .text \txt
        .endm

messageLines
        #line 3, "ROM IMAGES MISSING"
        #line 5, "THESE ROM FILES WERE NOT FOUND:"
        #line 9, "IN THE FOLDER"
        #line 12, "COPY THE ROM IMAGES THERE AS"
        #line 13, '"KERNAL.ROM", "BASIC.ROM",'
        #line 14, '"CHAR.ROM" AND "C1541.ROM"'
        #line 16, "AND START THE EMULATOR AGAIN,"
        #line 17, "OR CHOOSE THE ROM FOLDER IN THE"
        #line 18, "FILE MENU."
        .word 0

; ------------------------------------------------------ KERNAL entries
; Calls into the KERNAL's jump table return at once with carry clear, so a
; program that uses them goes on instead of running into empty ROM.
kernalCall
        clc
        rts

        * = $ff81
        .rept ($fff6 - $ff81) / 3
        jmp kernalCall
        .endrept

        * = $fffa
        .word nmi, reset, irq
