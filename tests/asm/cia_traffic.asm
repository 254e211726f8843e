; Both CIAs busy in the modes a program mixes: CIA 1 timer A one-shot,
; restarted whenever it has stopped, timer B counting its underflows, the
; time of day running with an alarm; CIA 2 timer A continuous driving the
; serial port out, timer B continuous toggling PB7, reloaded now and then.
; A polling loop of drifting length reads the counters, the flags, PB7 and
; the clock into screen rows, so that every value a read sees is kept.
; Loaded at $C000, entered at $C000; no interrupt is taken.
screen  = $0400
serial  = $03            ; the byte last written to CIA 2's serial port
flags1  = $04            ; every CIA 1 flag seen
flags2  = $05            ; every CIA 2 flag seen

        * = $c000
        sei
        lda #$7f         ; every source masked off, pending flags cleared
        sta $dc0d
        sta $dd0d
        lda $dc0d
        lda $dd0d

        lda #$80         ; CIA 1: writes go to the alarm, timer B stopped
        sta $dc0f
        lda #$01
        sta $dc0b        ; alarm 01:00:00.3
        lda #$00
        sta $dc0a
        sta $dc09
        lda #$03
        sta $dc08

        lda #$56         ; timer A latch $0456
        sta $dc04
        lda #$04
        sta $dc05
        lda #$03         ; timer B latch 3
        sta $dc06
        lda #$00
        sta $dc07
        lda #$51         ; timer B: load, count timer A's underflows; time writes
        sta $dc0f
        lda #$01         ; the clock 01:00:00.0, started by the tenths write
        sta $dc0b
        lda #$00
        sta $dc0a
        sta $dc09
        sta $dc08
        lda #$99         ; timer A: 50 Hz clock, load, one-shot, start
        sta $dc0e

        lda #$21         ; CIA 2 timer A latch $0021
        sta $dd04
        lda #$00
        sta $dd05
        lda #$34         ; timer B latch $1234
        sta $dd06
        lda #$12
        sta $dd07
        lda #$17         ; timer B: load, start, PB7 toggles
        sta $dd0f
        lda #$51         ; timer A: load, start, serial port out
        sta $dd0e
        lda #$a5
        sta serial
        sta $dd0c

        ldx #0
loop    lda $dc04
        sta screen,x
        lda $dc05
        sta screen + 40,x
        lda $dc06
        sta screen + 80,x
        lda $dd04
        sta screen + 120,x
        lda $dd06
        sta screen + 160,x
        lda $dd07
        sta screen + 200,x
        lda $dd01        ; PB7
        sta screen + 240,x
        lda $dc0d        ; timer A, timer B, alarm
        sta screen + 280,x
        ora flags1
        sta flags1
        lda $dd0d        ; serial byte sent?
        sta screen + 320,x
        tay
        ora flags2
        sta flags2
        tya
        and #$08
        beq +
        inc serial       ; the next byte
        lda serial
        sta $dd0c
+       lda $dc0e        ; the one-shot stopped: again
        and #$01
        bne +
        lda #$99
        sta $dc0e
+       lda $dc09        ; seconds and tenths of the clock
        sta screen + 360,x
        lda $dc08
        sta screen + 400,x
        inx
        cpx #40
        bne +
        ldx #0
        lda serial       ; a new latch for CIA 2 timer B, and a force load
        sta $dd06
        lda #$17
        sta $dd0f
+       txa              ; a pass of drifting length
        and #$07
        tay
-       dey
        bpl -
        jmp loop
