#!/usr/bin/env bash
# Rebuilds the demo's sounds from nothing but sox, oggenc, vorbiscomment and
# espeak-ng (scripts/install-deps installs them):
#
#   games/demo/sound/make-sounds.sh [OUT_DIR]     (default: this folder)
#
#   bgm.ogg    10 s of soft music, 44,100 Hz stereo: a 2 s intro, then an
#              8 s section (C, Am, F, G) that loops for as long as the game
#              wants.  The loop is written as a Vorbis comment
#              "COMMENT=*loopsample,0,START,END" (frames at 44,100 Hz); every
#              bar fades out at its end, so the jump from the end of the G
#              bar back to the C bar sounds like any other bar line.
#   click.wav  a 25 ms button click, 44,100 Hz mono 16-bit PCM.
#   voice.ogg  the first story line, spoken ("Welcome to Stargazer Hill ..."),
#              22,050 Hz mono.
#
# With the same tool versions the files come out the same on every run (fixed
# seeds and Ogg serials), so a rebuilt file can be compared with the one in
# the repository.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here}
for tool in sox oggenc vorbiscomment espeak-ng; do
  command -v "$tool" >/dev/null || { echo "make-sounds: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
bar=2            # seconds per bar
intro_bars=1
loop_bars=4

# sox with repeatable noise (pluck) and no dither.
SOX=(sox -R -D -V1)

# One bar into $1: a soft pad of the chord's notes ($2, space separated)
# and an arpeggio ($3, four notes, one per half second), in stereo with the
# arpeggio a little to the right.  The bar fades out over its last 0.1 s.
make_bar() {
  local dst=$1 pad=$2 arp=$3 tones=() n i=0
  for n in $pad; do tones+=(sine "$n"); done
  "${SOX[@]}" -n -r $rate -c ${#tones[@]} "$work/pad.wav" synth $bar "${tones[@]}" \
    remix - gain -n -16 fade t 0.05 $bar 0.2
  for n in $arp; do
    "${SOX[@]}" -n -r $rate -c 1 "$work/note$i.wav" synth 0.5 pluck "$n" gain -n -10 fade t 0 0.5 0.15
    i=$((i + 1))
  done
  "${SOX[@]}" "$work"/note{0,1,2,3}.wav "$work/arp.wav"
  # Left: pad and a quieter arpeggio; right: the other way round.
  "${SOX[@]}" -M "$work/pad.wav" "$work/arp.wav" "$dst" remix 1v0.9,2v0.6 1v0.7,2v0.9 fade t 0 $bar 0.1
}

make_bar "$work/b0.wav" "C3 G3 E4"  "G4 C5 E5 C5"   # intro
make_bar "$work/b1.wav" "C3 G3 E4"  "C5 E5 G5 E5"   # loop: C
make_bar "$work/b2.wav" "A2 E3 C4"  "A4 C5 E5 C5"   #       Am
make_bar "$work/b3.wav" "F2 C3 A3"  "F4 A4 C5 A4"   #       F
make_bar "$work/b4.wav" "G2 D3 B3"  "G4 B4 D5 B4"   #       G
"${SOX[@]}" "$work"/b{0,1,2,3,4}.wav -b 16 "$work/bgm.wav"
loop_start=$((intro_bars * bar * rate))
loop_end=$(((intro_bars + loop_bars) * bar * rate))
oggenc -Q -q 2 --serial 1 -o "$work/bgm.ogg" "$work/bgm.wav"
vorbiscomment -w -t "TITLE=Stargazer Hill" -t "COMMENT=*loopsample,0,$loop_start,$loop_end" "$work/bgm.ogg"
cp "$work/bgm.ogg" "$out/bgm.ogg"

# A click: a short burst of a high square wave on a falling envelope.
"${SOX[@]}" -n -r $rate -c 1 -b 16 "$out/click.wav" synth 0.025 square 1800 gain -n -8 fade q 0.001 0.025 0.022

# The voice: espeak-ng speaks at 22,050 Hz; a little lower pitch, a touch of
# room, and level normalised.
espeak-ng -v en-us -s 150 -p 45 -w "$work/voice-raw.wav" \
  "Welcome to Stargazer Hill. Tonight, the meteor shower should be visible."
"${SOX[@]}" "$work/voice-raw.wav" -r 22050 -c 1 -b 16 "$work/voice.wav" reverb 20 50 40 gain -n -3 pad 0.1 0.2
oggenc -Q -q 1 --serial 2 -o "$work/voice.ogg" "$work/voice.wav"
cp "$work/voice.ogg" "$out/voice.ogg"

ls -l "$out/bgm.ogg" "$out/click.wav" "$out/voice.ogg"
