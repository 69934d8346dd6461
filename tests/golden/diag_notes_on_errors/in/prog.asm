; notes on what to do
HLT
        INCC
SHOW    MAC     V
        LDAA    V
        END
        SHOW    5
        END
