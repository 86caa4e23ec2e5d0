#!/usr/bin/python3
"""The music of the audio test game and the checks of what the game played.

  audio_check.py source OUT.wav RATE
      writes the music as 16-bit stereo WAV at RATE (44,100 or 22,050 Hz):
      an intro (a 294 Hz tone), then a looping section (a 441 Hz tone with
      a short pulse, the marker, in it).  Lengths are INTRO, LOOP and MARKER
      frames at 44,100 Hz, so every rate plays the same timeline.  Both tones
      hold whole periods, so the section repeats without a step.  The right
      channel is the left at 0.8, so swapped or panned channels show.
  audio_check.py beep OUT.wav
      writes the effect: BEEP frames of an 882 Hz tone at 44,100 Hz, 16-bit
      stereo (right = left x 0.8), starting at its peak so its first frame
      shows where it starts.
  audio_check.py loop RATE
      prints the loop comment's value for the music at RATE:
      "*loopsample,0,START,END" in frames at RATE.

  audio_check.py check OUT.raw REF.raw RATE FRAMES FRAME_MS
      OUT.raw: what the game wrote with --audio-out; REF.raw: the encoded
      music decoded again (raw 16-bit stereo little-endian at RATE, each
      frame then repeated to make 44,100 Hz as the game does), so the checks
      compare with what the decoder gives, not with the ideal tones.
      The game (StartUp.s beside this file) plays the music at volume 128
      of 256 from its first frame, looping, and stops it after STOP_MS; 600
      ms later it plays the effect once at volume 128 on an effect channel.
      Checks, each with its own message:
        - the file holds exactly floor(FRAMES x FRAME_MS x 44.1) frames;
        - before the music starts the output is silent, and it starts within
          one stream buffer of the first frame;
        - the marker comes back every LOOP frames, exactly;
        - the level (RMS) of the looping section is the decoded file's at
          half volume;
        - every frame up to the stop is the decoded file at half volume,
          intro once, then the section over and over;
        - after the stop (and the stream buffer playing out) all is silent
          but the effect, which starts at the start of a game frame, 600 ms
          after the stop (give or take a game frame), at the effect
          channel's volume (the device's gain for volume 128:
          (128/256)^(1/16) x 10000 - 10000 hundredths of a decibel), and
          plays once.
"""
import array
import math
import sys
import wave

RATE = 44100           # the output's rate; every length below is in its frames
INTRO = 30000          # frames of the intro: 200 periods of 294 Hz
LOOP = 50000           # frames of the looping section: 500 periods of 441 Hz
MARKER = 20000         # the marker's place in the section
MARKER_LEN = 12        # frames of the pulse
RATES = (44100, 22050)  # source rates the game repeats frames of
INTRO_AMP = 0.2
LOOP_AMP = 0.3
RIGHT = 0.8            # right channel = left x RIGHT
VOLUME = 128 / 256     # the script's "v,128"
STOP_MS = 5000         # the script's wait before "s,0"
STREAM_FRAMES = 65536 // 4   # the stream buffer (StreamLength bytes of 16-bit stereo)
BEEP = 4410            # frames of the effect (0.1 s)
BEEP_AMP = 0.5
EFFECT_MS = STOP_MS + 600   # the script's wait before playing the effect
EFFECT_VOLUME = 128
SAMPLE_TOLERANCE = 2   # 16-bit steps a played sample may differ from the decoded one x volume


def make_source(path, rate):
    f = RATE // rate
    frames = array.array("h")
    for i in range((INTRO + LOOP) // f):
        if i < INTRO // f:
            v = INTRO_AMP * math.sin(2 * math.pi * 294 * i / rate)
        else:
            j = i - INTRO // f
            pulse = MARKER // f <= j < (MARKER + MARKER_LEN) // f
            v = 0.95 if pulse else LOOP_AMP * math.sin(2 * math.pi * 441 * j / rate)
        s = round(v * 32767)
        frames.append(s)
        frames.append(round(s * RIGHT))
    if sys.byteorder == "big":
        frames.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())


def beep_frames():
    frames = array.array("h")
    for i in range(BEEP):
        s = round(BEEP_AMP * 32767 * math.cos(2 * math.pi * 882 * i / RATE))
        frames.append(s)
        frames.append(round(s * RIGHT))
    return frames


def make_beep(path):
    frames = beep_frames()
    if sys.byteorder == "big":
        frames.byteswap()
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def effect_gain():
    """The effect channel's gain in 1/65536, as the device computes it."""
    hundredths = round((EFFECT_VOLUME / 256) ** (1 / 16) * 10000 - 10000)
    return round(10 ** (hundredths / 2000) * 65536)


def read_raw(path):
    a = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % 4:
        raise SystemExit(f"{path}: {len(data)} bytes is not a whole number of 16-bit stereo frames")
    a.frombytes(data)
    if sys.byteorder == "big":
        a.byteswap()
    return a


def markers(left, threshold):
    """Frame of the largest sample of each run of samples at or above threshold."""
    found = []
    best = last = -1
    for i, v in enumerate(left):
        if abs(v) >= threshold:
            if best < 0 or i - last > 64:
                if best >= 0:
                    found.append(best)
                best = i
            elif abs(v) > abs(left[best]):
                best = i
            last = i
    if best >= 0:
        found.append(best)
    return found


def rms(samples):
    return math.sqrt(sum(v * v for v in samples) / len(samples)) if samples else 0.0


def check(out_path, ref_path, rate, frames, frame_ms, summary):
    errors = []
    out = read_raw(out_path)
    ref = read_raw(ref_path)
    if rate != RATE:
        f = RATE // rate
        ref = array.array("h", (v for i in range(0, len(ref), 2) for _ in range(f) for v in ref[i:i + 2]))
    total = frames * frame_ms * RATE // 1000
    if len(out) // 2 != total:
        errors.append(f"length: {len(out) // 2} frames, expected {frames} x {frame_ms} ms x 44.1 = {total}")
    if len(ref) // 2 != INTRO + LOOP:
        raise SystemExit(f"the decoded music has {len(ref) // 2} frames, not {INTRO + LOOP}")
    n = min(len(out) // 2, total)

    # Where the music is heard: up to the stop, less two frames of slack; from
    # a stream buffer and three frames after it, silence.
    stop = STOP_MS * RATE // 1000
    heard_end = min(n, stop - 2 * frame_ms * RATE // 1000)
    silent_from = stop + STREAM_FRAMES + 3 * frame_ms * RATE // 1000

    # The marker in the decoded file, then in the output.
    ref_left = ref[0::2]
    ref_marks = markers(ref_left, int(0.6 * 32767))
    if len(ref_marks) != 1:
        raise SystemExit(f"the decoded music has markers at {ref_marks}, expected one near {INTRO + MARKER}")
    ref_mark = ref_marks[0]
    out_left = out[0:heard_end * 2:2]
    marks = markers(out_left, int(0.6 * 32767 * VOLUME))
    if not marks:
        errors.append("no marker heard: the music did not play (or not at the volume asked)")
        return errors
    delay = marks[0] - ref_mark
    if not 0 <= delay <= STREAM_FRAMES + 2 * frame_ms * RATE // 1000:
        errors.append(f"the music starts at frame {delay}, expected within one stream buffer "
                      f"({STREAM_FRAMES} frames) of the first frame")
    expected_marks = [marks[0] + k * LOOP for k in range((heard_end - marks[0]) // LOOP + 1)]
    expected_marks = [m for m in expected_marks if m < heard_end - MARKER_LEN]
    if marks != expected_marks:
        gaps = [b - a for a, b in zip(marks, marks[1:])]
        errors.append(f"markers at {marks} (spacing {gaps}); expected every {LOOP} frames: {expected_marks}")
    if len(expected_marks) < 3:
        errors.append(f"only {len(expected_marks)} loop passes heard; the test needs at least 3")

    # Silence before the music.
    lead = max(0, min(delay, n))
    loud = max((abs(v) for v in out[0:lead * 2]), default=0)
    if loud > 0:
        errors.append(f"a sample of {loud} before the music starts at frame {delay}")

    # Level of the looping section in its second pass, away from the marker
    # and the loop seam.
    if delay >= 0 and len(marks) >= 2:
        a, b = marks[1] + 2000, marks[1] + (LOOP - MARKER) - 2000
        c, d = ref_mark + 2000, ref_mark + (LOOP - MARKER) - 2000
        for ch, name in ((0, "left"), (1, "right")):
            got = rms(out[a * 2 + ch:b * 2 + ch:2])
            want = rms(ref[c * 2 + ch:d * 2 + ch:2]) * VOLUME
            if abs(got - want) > 0.01 * want:
                errors.append(f"{name} level of the music {got:.1f}, expected {want:.1f} (volume 128 of 256)")

    # Every frame the music plays: the decoded file x volume, the intro once
    # and then the looping section again and again.
    if delay >= 0:
        worst, first_bad = 0, None
        for i in range(max(delay, 0), heard_end):
            s = i - delay
            src = s if s < INTRO + LOOP else INTRO + (s - INTRO) % LOOP
            for ch in (0, 1):
                diff = abs(out[i * 2 + ch] - ref[src * 2 + ch] * VOLUME)
                if diff > worst:
                    worst = diff
                if diff > SAMPLE_TOLERANCE and first_bad is None:
                    first_bad = (i, ch, out[i * 2 + ch], ref[src * 2 + ch] * VOLUME, src)
        summary.append(f"music from frame {delay}, markers {marks}, largest sample difference {worst:.1f}")
        if first_bad:
            i, ch, got, want, src = first_bad
            errors.append(f"frame {i} ({'left' if ch == 0 else 'right'}): {got}, expected {want:.1f} "
                          f"(music frame {src}); worst difference {worst:.1f}")

    # After the stop: silence, the effect, silence.
    frame_len = frame_ms * RATE // 1000
    effect = EFFECT_MS * RATE // 1000
    if not silent_from < effect - frame_len < effect + frame_len + BEEP < n:
        errors.append("the run is too short to hear the stop and the effect")
        return errors
    onset = next((i for i in range(silent_from, n) if out[i * 2] or out[i * 2 + 1]), n)
    if onset < effect - frame_len:
        errors.append(f"sound after the stop: {out[onset * 2]} at frame {onset}")
        return errors
    if onset + BEEP > n:
        errors.append("no effect heard (or too late to hear it whole)")
        return errors
    if onset % frame_len or onset > effect + frame_len:
        errors.append(f"the effect starts at frame {onset}, expected the start of a game frame "
                      f"({frame_len} frames each) within one game frame of frame {effect}")
    beep = beep_frames()
    gain = effect_gain()
    worst = 0
    for i in range(BEEP * 2):
        want = int(beep[i] * gain / 65536)   # the device truncates towards zero
        worst = max(worst, abs(out[onset * 2 + i] - want))
    summary.append(f"effect from frame {onset}, gain {gain}/65536, largest sample difference {worst}")
    if worst > 1:
        errors.append(f"the effect differs by up to {worst} from the effect file at gain {gain}/65536")
    after = onset + BEEP
    loud = next((i for i in range(after, n) if out[i * 2] or out[i * 2 + 1]), None)
    if loud is not None:
        errors.append(f"sound after the effect ended at frame {after}: {out[loud * 2]} at frame {loud}")
    return errors


def main(argv):
    if len(argv) == 4 and argv[1] == "source" and int(argv[3]) in RATES:
        make_source(argv[2], int(argv[3]))
        return 0
    if len(argv) == 3 and argv[1] == "beep":
        make_beep(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "loop" and int(argv[2]) in RATES:
        f = RATE // int(argv[2])
        print(f"*loopsample,0,{INTRO // f},{(INTRO + LOOP) // f}")
        return 0
    if len(argv) == 7 and argv[1] == "check" and int(argv[4]) in RATES:
        summary = []
        errors = check(argv[2], argv[3], int(argv[4]), int(argv[5]), int(argv[6]), summary)
        for s in summary:
            print(s)
        for e in errors:
            print(f"FAILED: {e}")
        return 1 if errors else 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
