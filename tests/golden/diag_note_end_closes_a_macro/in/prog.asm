TWICE   MAC
        OTC
        OTC
        END
        LDI     7
        TWICE
