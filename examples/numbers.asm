; numbers.asm - the sum of two numbers, four ways.
;
; Type the numbers at the keyboard (each ended by
; Enter or a blank), or answer the DATA question
; with a data file such as numbers.dat.
        INI                     ; the first number, in decimal
        STA     FIRST           ; keep it
        INI                     ; the second number
        ADD     FIRST           ; A := second + first (modulo 256)
        OTI                     ; as a signed number, -128 to 127
        OTC                     ; as an unsigned number, 0 to 255
        OTH                     ; in hexadecimal
        OTB                     ; in binary
        HLT
FIRST   DS      1               ; one byte of storage
        END
