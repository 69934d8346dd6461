        LDI     1
LOOP    OTC
        INC
        CPI     4
        BNZ     LOOP
        HLT
        END
