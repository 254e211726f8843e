; A machine that boots for 50 frames, then waits at its "prompt" by reading
; the keyboard buffer's count ($C6) as the KERNAL does. Every frame it scans
; the A key from the start; the frame it first sees it goes to $D7FF.
        * = $c000
        sei
        lda #$ff         ; port A drives the columns
        sta $dc02
        lda #$00         ; port B reads the rows
        sta $dc03
        ldx #0           ; frames seen
frame   lda $d012        ; once per frame: raster line 128 begins
        cmp #$80
        bne frame
wait    lda $d012
        cmp #$80
        beq wait
        inx
        cpx #50
        bcc scan
        lda $c6          ; booted: the prompt polls its buffer
scan    lda #$fd         ; column PA1 low
        sta $dc00
        lda $dc01
        and #$04         ; row PB2: the A key
        bne frame
        stx $d7ff
park    jmp park
