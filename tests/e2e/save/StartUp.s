// Two pictures move a step every frame, each by its own variable.  F5
// saves the game at once and F9 brings that moment back.
@@top
\gvar,int,n,m
\gvar,img,a,b
\scp,sys
\lk,268435449
\scp,skey
\a,116,"quicksave"
\a,120,"quickload"
\scp,a
\l,"rect,0,0,20,20,$FFFF4040"
\p,0,10,10,0
\e
\scp,b
\l,"rect,0,0,10,30,$FF40FF40"
\p,0,40,10,0
\e
\for
  \wait,16
  \cal,n=n+1
  \cal,m=m+2
  \scp,a
  \p,n*3,10,10,0
  \scp,b
  \p,m,40,10,0
\end

@@reset
\go,"@@top","StartUp.s"
