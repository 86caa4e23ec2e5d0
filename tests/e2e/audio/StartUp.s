// Music on streamed channel 0 at half volume, looping at the loop written
// in the file's comments; stopped after five seconds of game time.  600 ms
// later an effect plays once on effect channel 0 at volume 128.
@@top
\scp,snd[0]
\l,"sound\loop.ogg"
\v,128,0,0
\p,1
\wait,5000
\scp,snd[0]
\s,0
\wait,600
\scp,dsnd[0]
\l,"sound\beep.wav"
\v,128
\p,0
\for
\wait,1000
\end

@@reset
\go,"@@top","StartUp.s"
