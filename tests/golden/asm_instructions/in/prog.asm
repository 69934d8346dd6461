; demo
START LDA 5 ; load
      ADD  VALUE
      HLT

VALUE
	STA	VALUE	;tabbed
      LDA *
      JSR START+1,2
      OTA
      END
