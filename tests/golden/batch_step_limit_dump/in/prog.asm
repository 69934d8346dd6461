        LDI     1
LOOP    OTC
        INC
        BRN     LOOP
        END
