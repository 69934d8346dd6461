; macro.asm - macros with and without parameters.
;
; A macro is defined by MAC ... END and used by
; writing its name where a mnemonic goes. Its
; parameters are replaced by the call's operands.
NEWLINE MAC                     ; write a line end
        LDI     13
        OTA
        LDI     10
        OTA
        END
PRINT   MAC     VALUE           ; write VALUE in decimal on a line of its own
        LDI     VALUE
        OTC
        NEWLINE                 ; a macro may call another
        END
;
        PRINT   7
        PRINT   42
        PRINT   0FFH            ; hexadecimal 255
        PRINT   101%            ; binary 5
        HLT
        END
