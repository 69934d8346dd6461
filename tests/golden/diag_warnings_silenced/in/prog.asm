        CPI     300
        BNZ     NOWHERE
        END
