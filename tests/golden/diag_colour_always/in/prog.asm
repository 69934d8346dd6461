        LDI     300
        LDAA    5
        END
