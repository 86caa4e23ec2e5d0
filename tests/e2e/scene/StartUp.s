// A scene of image objects that show a layered animation: a star that
// turns, one that moves up with easing at half alpha carrying a small
// anchored star, and the first star swelling when the pointer is on it;
// a bar that turns through its own transform and a panel that fades out.
@@top
\gvar,img,bg,star,mover,rider,bar,panel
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
\scp,bar
\l,"rect,0,0,80,12,$FF40E080"
\alg,1,1
\p4,60,200,0,100,100,100,0,0,0,3,0,0
\p4,60,200,0,100,100,100,0,0,90,3,1200,0
\e
\scp,panel
\l,"rect,240,170,310,230,$FFE04060"
\col,0,-1,-1,1000,0
\e
\for
\wait,1000
\end
@@reset
\go,"@@top","StartUp.s"
