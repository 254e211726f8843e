; A keyboard scan as the KERNAL's: CIA 1 timer A interrupts 60 times a
; second and each interrupt reads the column of the A key; the NMI counts
; its entries (the RESTORE key). Loaded at $C000, entered at $C000; the
; test points the KERNAL's IRQ and NMI vectors at irq and nmi.
scans   = $c100          ; interrupts served
seen    = $c101          ; of them, with the A key down
nmis    = $c102          ; NMIs taken

        * = $c000
        sei
        lda #$7f         ; all CIA 1 sources off, pending ones cleared
        sta $dc0d
        lda $dc0d
        lda #$ff         ; port A drives the columns
        sta $dc02
        lda #$00         ; port B reads the rows
        sta $dc03
        lda #<16421      ; 985 248 Hz / 60
        sta $dc04
        lda #>16421
        sta $dc05
        lda #$81         ; timer A interrupt on
        sta $dc0d
        lda #$11         ; load and start, continuous
        sta $dc0e
        cli
park    jmp park

        * = $c040
irq     pha
        lda $dc0d        ; acknowledge
        lda #$fd         ; column PA1 low
        sta $dc00
        lda $dc01
        and #$04         ; row PB2: the A key
        bne +
        inc seen
+       inc scans        ; counted once the row was read
        pla
        rti

        * = $c080
nmi     inc nmis
        rti
