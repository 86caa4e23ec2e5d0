// KELBRIGHT demo: the game starts here.
@@top
\wait,1000

// A reset returns to the top.
@@reset
\go,"@@top","StartUp.s"
