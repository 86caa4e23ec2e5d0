// KELBRIGHT demo: the game starts here.
//
// The demo first works through the script language itself and checks its
// own results: a check that fails calls a command that does not exist,
// which stops the game with an error naming the statement.  Then it shows
// a scene of animated pictures.

@@top
\gvar,int,frames,total,fib[20]
\gvar,str,title,word
\cal,title="KELBRIGHT demo"

// Numbers: a table of Fibonacci numbers.
\cal,fib[0]=0,fib[1]=1
\for,frames=2,frames<20,frames++
  \cal,fib[frames]=fib[frames-1]+fib[frames-2]
\end
\if,fib[19]!=4181
  \demo_check_failed,fib[19]
\end

// Subroutines with parameters and a returned value.
\sub,@@sum,self,3,4
\if,ResultSubInt[0]!=7
  \demo_check_failed,ResultSubInt[0]
\end

// Text: length, search, copy, case and a switch on words.
\len,title
\cal,total=ResultInt[0]
\pos,"demo",title
\if,ResultInt[0]!=11||total!=14
  \demo_check_failed,total
\end
\cpy,title,1,3
\cal,word=ResultStr[0]
\case,word
\of,"kel"
  \cal,total=1
\of,"xyz"
  \cal,total=2
\else
  \cal,total=3
\end
\if,total!=1
  \demo_check_failed,word
\end

// The scene: image objects showing the turning star animation
// (anim/spinner.bt).  One star turns in the middle and swells while the
// pointer is on it; another glides back and forth at half alpha with a
// small star riding on it.
\gvar,img,sky,star,glider,rider
\scp,sky
\l,"rect,0,0,800,600,$FF182838"
\e
\scp,star
\l,"anim\spinner.b"
\alg,1,1
\ss,0,0,64,64
\p2,400,300,10,200,200,0
\e
\scp,glider
\l,"anim\spinner.b"
\alg,1,1
\mm,7,100
\p,150,450,20,0
\p,650,450,20,3000,-1
\a,160,0
\e
\scp,rider
\l,"anim\spinner.b"
\alg,1,1
\anc,glider
\p2,32,-20,5,50,50,0
\e

// Waits: a click or one second, whichever comes first, then a loop that
// keeps the game alive one second at a time.
\clk,1000
\for
  \wait,1000
  \cal,frames=frames+1
\end

@@sum
\cal,ResultSubInt[0]=ParamInt[0]+ParamInt[1]
\ret

// A reset returns to the top.
@@reset
\go,"@@top","StartUp.s"
