; Built-in BASIC stand-in. The KERNAL stand-in never enters it; a KERNAL
; from a file starts it through the cold start vector at $A000, and then
; it prints which ROM files were not found and waits, taking typed keys.

        .cpu "6502"
; Upper-case ASCII is PETSCII as the KERNAL prints it.
        .enc "plain"
        .cdef " _", $20

chrout          = $ffd2
getin           = $ffe4

        * = $a000
        .word coldStart, warmStart

; The loader writes the names of the missing ROM files here: upper-case
; ASCII separated by blanks, ended by a zero byte.
missingNames
        .fill 40, 0

coldStart
warmStart
        ldx #$ff
        txs
        cli
        ldx #0
-       lda message,x
        beq +
        jsr chrout
        inx
        bne -
+       ldx #0
-       lda missingNames,x
        beq +
        jsr chrout
        inx
        cpx #40
        bne -
+       ldx #0
-       lda advice,x
        beq wait
        jsr chrout
        inx
        bne -
wait    jsr getin
        jmp wait

message
        .text 13, "ROM FILES NOT FOUND:", 13, 0
advice
        .text 13, 13, "COPY THEM INTO THE EMULATOR'S CURRENT", 13
        .text "DIRECTORY AND START IT AGAIN.", 13, 0

        * = $bfff
        .byte 0
