        INI
        OTI
        HLT
        END
