; Writes the first number, a line end, and the second: not the sum.
        INI
        OTC
        LDI     13
        OTA
        LDI     10
        OTA
        INI
        OTC
        HLT
        END
