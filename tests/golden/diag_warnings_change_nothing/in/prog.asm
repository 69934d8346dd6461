; each line is accepted, but not as a beginner means it
        CPI     300
        LDI     'AB'
        DC      'no end
NEXT    NOP
NEXT    NOP
        ORG     255
        NOP
        HLT
        END
