; writes AB again and again
LOOP    LDI     65
        OTA
        LDI     66
        OTA
        BRN     LOOP
        END
