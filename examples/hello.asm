; hello.asm - a greeting, one character at a time.
;
; The index register X walks along the text: LDX TEXT
; loads the byte at TEXT + X. A 0 byte ends the text.
; TEXT is used before it is defined: the assembler
; fills the address in when it gets there.
        CLX                     ; X := 0, the first character
NEXT    LDX     TEXT            ; A := the byte at TEXT + X
        BZE     DONE            ; a 0 byte ends the text
        OTA                     ; write it as a character
        INX                     ; on to the next one
        BRN     NEXT
DONE    LDI     13              ; end the line: carriage return ...
        OTA
        LDI     10              ; ... and line feed
        OTA
        HLT
TEXT    DC      'Hello, world!'
        DC      0               ; the end of the text
        END
