 LDA 1
 DC 1 ! 2
 END
