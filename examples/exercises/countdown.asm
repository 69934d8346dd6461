; countdown.asm - the model answer of countdown.toml: N down to 1, a line each.
        INI                     ; N
        STA     COUNT
LOOP    LDA     COUNT
        BZE     DONE            ; A is 0 when the count is
        OTC
        LDI     13              ; the line end: CR, then LF
        OTA
        LDI     10
        OTA
        LDA     COUNT
        DEC
        STA     COUNT
        BRN     LOOP
DONE    HLT
        ORG     128
COUNT   DS      1               ; the count
        END
