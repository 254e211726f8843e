; Counts in zero page for a while, then parks on a branch to itself.
        * = $c000
        sei
        ldx #0
loop    inx
        stx $02
        bne loop
        clc
park    bcc park
