; Random writes to the VIC's registers and to the bank in CIA 2 at random
; cycles of the line, from the main loop, a raster IRQ, a CIA 1 IRQ and a
; CIA 2 NMI, with the CPU port now and then banking I/O out; the collision,
; latch and raster reads are logged at $0200-$02FF. Screens, character
; sets, bitmaps and sprites come from pages of random bytes in every bank.
        * = $c000
ptr     = $fb
seed    = $f0
logi    = $f2
sum     = $f3
tab     = $c800
start   sei
        lda #$2f
        sta $00
        lda #$35
        sta $01
        ldx #$ff
        txs
        lda #$a7
        sta seed
        lda #$5c
        sta seed+1
        ; 256 random bytes
        ldy #0
-       jsr rnd
        sta tab,y
        iny
        bne -
        ; the pages the banks show as screens, character sets, bitmaps
        ; and sprites get the table, shifted by the page
        ldy #0
        sty ptr
        ldx #0
fill    lda pages,x
        beq filled
        sta ptr+1
        stx logi
        tax
-       lda tab,x
        sta (ptr),y
        inx
        iny
        bne -
        ldx logi
        inx
        bne fill
filled  sty logi
        ; colour RAM
        ldy #0
-       lda tab,y
        sta $d800,y
        sta $d900,y
        eor #$55
        sta $da00,y
        sta $db00,y
        iny
        bne -
        ; vectors: RAM and through the kernal's $0314/$0318
        lda #<irqram
        sta $fffe
        lda #>irqram
        sta $ffff
        lda #<nmiram
        sta $fffa
        lda #>nmiram
        sta $fffb
        lda #<irqbody
        sta $0314
        lda #>irqbody
        sta $0315
        lda #<nmiram
        sta $0318
        lda #>nmiram
        sta $0319
        ; CIAs
        lda #$7f
        sta $dc0d
        sta $dd0d
        lda $dc0d
        lda $dd0d
        lda #<1237
        sta $dc04
        lda #>1237
        sta $dc05
        lda #<2011
        sta $dd04
        lda #>2011
        sta $dd05
        lda #$81
        sta $dc0d
        sta $dd0d
        lda #$11
        sta $dc0e
        sta $dd0e
        lda #$40
        sta $d012
        lda #$0f
        sta $d01a
        lda #$ff
        sta $d015
        cli

main    jsr rnd
        jsr poke
        jsr rnd
        and #$1f
        tax
-       dex
        bpl -
        jsr rnd
        and #$0f
        bne +
        jsr reads
+       jsr rnd
        and #$3f
        bne main
        ; now and then another CPU port banking, the KERNAL kept out:
        ; RAM, the character ROM or I/O at $d000
        jsr rnd
        and #$05
        ora #$30
        sta $01
        jmp main

; A random register of the table gets a random value: $dd00 only its
; bank bits, $d011 mostly with DEN set (so that bad lines and the display
; window come and go rather than stay off).
poke    and #$3f
        tax
        lda regs,x
        sta ptr
        ldy #0
        cpx #$3c
        bcc vicreg
        lda #$dd
        sta ptr+1
        jsr rnd
        and #$03
        sta (ptr),y
        rts
vicreg  lda #$d0
        sta ptr+1
        lda regs,x
        cmp #$11
        bne anyval
        jsr rnd
        and #$07
        beq anyval
        jsr rnd
        and #$7f
        ora #$10
        sta (ptr),y
        rts
anyval  jsr rnd
        sta (ptr),y
        rts

reads   lda $d01e
        jsr log
        lda $d01f
        jsr log
        lda $d019
        jsr log
        lda $d012
        jsr log
        lda $d011
        jsr log
        lda $d013
        jsr log
        lda $d014
        jmp log

log     ldx logi
        sta $0200,x
        eor sum
        sta sum
        inc logi
        rts

rnd     lda seed
        asl
        rol seed+1
        bcc +
        eor #$2d
+       sta seed
        eor seed+1
        rts

irqram  pha
        txa
        pha
        tya
        pha
irqbody lda $01
        pha
        lda #$35
        sta $01
        lda $d019
        jsr log
        sta $d019
        lda $dc0d
        jsr log
        jsr rnd
        jsr poke
        jsr rnd
        jsr poke
        jsr rnd
        sta $d012
        jsr rnd
        and #$0f
        beq +
        lda $d01e
        jsr log
+       pla
        sta $01
        pla
        tay
        pla
        tax
        pla
        rti

nmiram  pha
        txa
        pha
        tya
        pha
nmibody lda $01
        pha
        lda #$35
        sta $01
        lda $dd0d
        jsr log
        jsr rnd
        jsr poke
        jsr rnd
        and #$07
        tax
-       dex
        bpl -
        jsr rnd
        jsr poke
        pla
        sta $01
        pla
        tay
        pla
        tax
        pla
        rti

pages   .byte $04,$05,$06,$07,$08,$09,$0a,$0b,$20,$21,$22,$23,$24,$25,$26,$27
        .byte $40,$41,$42,$43,$60,$61,$62,$63,$64,$65,$66,$67,$80,$81,$82,$83
        .byte $a0,$a1,$a2,$a3,$a4,$a5,$a6,$a7,$e0,$e1,$e2,$e3,$e4,$e5,$e6,$e7,0

; 60 VIC registers (weighted) and 4 slots for $dd00
regs    .byte $00,$01,$02,$03,$04,$05,$06,$07,$08,$09,$0a,$0b,$0c,$0d,$0e,$0f
        .byte $10,$11,$11,$11,$11,$12,$15,$15,$16,$16,$16,$16,$17,$18,$18,$18
        .byte $1b,$1c,$1d,$20,$20,$21,$21,$22,$23,$24,$25,$26,$27,$28,$29,$2a
        .byte $2b,$2c,$2d,$2e,$10,$11,$16,$18,$1d,$17,$15,$20,$00,$00,$00,$00
