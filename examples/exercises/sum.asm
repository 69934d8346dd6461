; sum.asm - the model answer of sum.toml: the sum of two numbers.
        INI                     ; the first number
        STA     FIRST
        INI                     ; the second
        ADD     FIRST
        OTC                     ; the sum, unsigned
        HLT
FIRST   DS      1
        END
