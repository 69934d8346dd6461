SHOW    MAC     P
        LDX     P
        DC      P
        END
        SHOW    COUNTT
        SHOW    300
        END
