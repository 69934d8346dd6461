; the listing reports these in another order
        LDA     B+A
        LDA     X Y ABCDEFGHIJ
        HLT
        END
