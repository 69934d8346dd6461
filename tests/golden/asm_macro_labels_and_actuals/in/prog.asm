M MAC P
 LDA L ; before L
L DC P
 END
 M *
 M Q
Q EQU 9
 END
