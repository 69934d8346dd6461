LOOP    LDI     7
        OTC
        BRN     LOOP
        END
