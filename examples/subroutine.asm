; subroutine.asm - counts down from 5, a line each.
;
; JSR pushes the return address on the stack and
; jumps to SHOW; RET pops it and comes back to the
; instruction after the JSR.
        LDI     5
        STA     N               ; N := 5
AGAIN   LDA     N
        JSR     SHOW            ; write N on a line of its own
        LDA     N
        DEC                     ; N := N - 1; DEC sets Z when it reaches 0
        STA     N
        BNZ     AGAIN
        HLT
;
; SHOW writes A in decimal and ends the line.
SHOW    OTC
        LDI     13
        OTA
        LDI     10
        OTA
        RET
N       DS      1
        END
