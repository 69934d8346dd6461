; tabs before the fields
	LDA	COUNT+1+	; a long field
LOOP	BRN	LOPP
	DC	12AB
COUNT	DS	1
	END
