; count.asm - the numbers 1 to 10 on one line.
;
; A loop: A holds the number to write; CPI compares
; it with 11 and BNZ goes round until it gets there.
        LDI     1               ; start at 1
LOOP    OTC                     ; write A as an unsigned number
        INC                     ; next number
        CPI     11              ; past the last one?
        BNZ     LOOP            ; no: round again
        HLT
        END
