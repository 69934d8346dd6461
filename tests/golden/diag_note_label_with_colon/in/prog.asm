        LDI     3
LOOP:   DEC
        BNZ     LOOP
        END
