; A stand-in drive firmware that saves. Once a writable disk is in (the
; write-protect sensor reads "writable" twice in a row), it hands blocks to
; the image through the block-write trap, one after another: sectors 0-16 of
; tracks 1-35 in that order. Each block holds its track and sector in its
; first two bytes, then ((index + track) XOR sector) for byte index 2-255.
; After each trap returns it counts the block at $0400/$0401 (low first),
; and after the last block it parks.

count  = $0400
buffer = $0300
track  = $18          ; the job's track and sector, read by the trap
sector = $19
bufptr = $30          ; the job's buffer address, read by the trap

        * = $c000
reset   sei
        ldx #$ff
        txs
        cld
        lda #0
        sta count
        sta count+1
wait    lda $1c00        ; bit 4 set: the disk is writable
        and #$10
        beq wait
        lda $1c00        ; a mount shows the other state once: read again
        and #$10
        beq wait
        lda #<buffer
        sta bufptr
        lda #>buffer
        sta bufptr+1
        lda #1
        sta track
nexttrk lda #0
        sta sector
block   ldx #0
fill    txa
        clc
        adc track
        eor sector
        sta buffer,x
        inx
        bne fill
        lda track
        sta buffer
        lda sector
        sta buffer+1
        jmp write

counted inc sector
        lda sector
        cmp #17
        bne block
        inc track
        lda track
        cmp #36
        bne nexttrk
park    jmp park

        * = $f594
write   jsr prepare      ; the ROM patch puts the same bytes here
        .byte $f2, $01   ; trap 1: the block goes to the image

        * = $f5dc
        inc count        ; where the firmware goes on after the trap
        bne +
        inc count+1
+       jmp counted

        * = $f5f2
prepare rts

        * = $fffa
        .word reset, reset, reset
