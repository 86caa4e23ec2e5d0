// A scene of image objects that show a layered animation: a star that
// turns, one that moves up with easing at half alpha carrying a small
// anchored star, and the first star swelling when the pointer is on it.
@@top
\gvar,img,bg,star,mover,rider
\scp,bg
\l,"rect,0,0,320,240,$FF203040"
\e
\scp,star
\l,"anim\spinner.b"
\alg,1,1
\ss,0,0,64,64
\p,100,120,10,0
\e
\scp,mover
\l,"anim\spinner.b"
\alg,1,1
\mm,3,100
\p,220,180,20,0
\p,220,60,20,1000
\a,128,0
\e
\scp,rider
\l,"anim\spinner.b"
\alg,1,1
\anc,mover
\p2,50,0,5,50,50,0
\e
\for
\wait,1000
\end
@@reset
\go,"@@top","StartUp.s"
