// KELBRIGHT demo: the game starts here.  (UTF-8 with a byte-order mark.)
//
// The demo first works through the script language itself and checks its
// own results: a check that fails calls a command that does not exist,
// which stops the game with an error naming the statement.  Then it shows
// a scene of animated pictures with music, and tells a short story with a
// spoken line and click sounds.  F5 and F9 quick-save and quick-load.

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

// Keys: a left click, Return or Space go on; F5 saves the game at once
// (quick save) and F9 brings that moment back, pictures, story and music
// included.  Of the system functions only saving and loading are unlocked.
\scp,sys
\lk,268435449
\scp,skey
\a,1,"click"
\a,13,"keyclick"
\a,32,"keyclick"
\a,116,"quicksave"
\a,120,"quickload"

// Music from the first picture on, on streamed channel 0: the piece plays
// a short intro, then its main section loops for as long as the game runs
// (the loop point is written in the file).  It fades in over two seconds.
// Effect channel 0 holds the click of the buttons and the story.
\scp,snd[0]
\l,"sound\bgm.ogg"
\v,0,0,0
\p,1
\v,192,2000,0
\scp,dsnd[0]
\l,"sound\click.wav"
\v,160

// The scene.  A panorama fills the screen; the title fades in above it
// and the hero slides in from the left while fading in.  One star turns
// in the middle and swells while the pointer is on it; another glides back
// and forth at half alpha with a small star riding on it.
\gvar,img,sky,logo,hero,star,glider,rider
\scp,sky
\l,"pict\panorama.png"
\p,0,0,0,0
\e
\scp,logo
\l,"pict\title.png"
\alg,1,0
\p,400,40,30,0
\col,0,-1,-1,0
\col,255,-1,-1,1200
\e
\scp,hero
\l,"pict\hero.png"
\alg,1,2
\mm,3,150
\p,-60,560,40,0
\p,150,560,40,1500
\col,0,-1,-1,0
\col,255,-1,-1,1500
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
\p,250,470,20,0
\p,650,470,20,3000,-1
\a,160,0
\e
\scp,rider
\l,"anim\spinner.b"
\alg,1,1
\anc,glider
\p2,32,-20,5,50,50,0
\e

// Waits: a click or one second, whichever comes first, then until the
// music has reached its main section (two seconds into the piece; at once
// when the music does not play); then the panorama pans towards dusk while
// the story begins.
\clk,1000
\sndt,0,2000000
\scp,sky
\mm,7,100
\p,-800,0,0,4000

// The story: a message window over a dark panel types each line (the
// reading of the kanji in small letters above them).  The first line is
// spoken on streamed channel 1 (the voice volume template); it stays until
// the voice has finished, or a click cuts the voice short.  Then two buttons
// offer a choice, each click sounding, and the answer is told.
\gvar,img,panel
\gvar,msg,mes
\gvar,btn,yes,no
\scp,panel
\l,"rect,0,0,760,150,$C0101828"
\p,20,430,50,0
\e
\scp,mes
\l,""
\ts,44,448,756,572
\p,0,0,60,0
\e
\scp,snd[1]
\l,"sound\voice.ogg"
\t,_stVOICE
\p,0
\scp,mes
\t,"[pi,0,14][s,26,26][rp,0,-14][rs,13,13]「[rb,星見,ほしみ]の[rb,丘,おか]へようこそ。今夜は[rb,流星群,りゅうせいぐん]が見えるはずだよ」"
\t,"[n][s,22,22]Welcome to Stargazer Hill.[n]Tonight the meteor shower should be visible."
\msg
\wav,1
\scp,snd[1]
\?p
\if,ResultInt[0]!=0
  \s,0
  \scp,dsnd[0]
  \p,0
\else
  \wait,500
\end
\scp,mes
\cc
\t,"[s,26,26]「少し待ってみる？」[n][s,22,22]Shall we wait a little?"
\msg
\scp,yes
\l,"anim\button.b"
\ts,0,0,180,28
\t,"[s,22,22]はい / Yes"
\ss,0,0,200,40
\ui,1
\p,180,330,70,0
\e
\scp,no
\l,"anim\button.b"
\ts,0,0,180,28
\t,"[s,22,22]いいえ / No"
\ss,0,0,200,40
\ui,2
\p,420,330,70,0
\e
\btn
\scp,dsnd[0]
\p,0
\scp,yes
\d
\scp,no
\d
\scp,mes
\cc
\if,ResultBtnInt[0]==1
  \t,"[s,26,26]「ほら、流れ星！」[n][s,22,22]Look, a shooting star!"
\else
  \t,"[s,26,26]「じゃあ、また明日ね」[n][s,22,22]See you tomorrow, then."
\end
\msg

// A loop keeps the game alive one second at a time.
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
