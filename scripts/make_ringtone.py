#!/usr/bin/env python3
"""Writes assets/sounds/ringtone.wav, the looping ringtone of incoming calls.

One loop is two short trills (1200 Hz and 1500 Hz alternating every 25 ms, 0.4 s each, 0.2 s
apart) and 1.4 s of silence: 2.4 s of 16-bit mono PCM at 16 kHz. Run it again after changing
the pattern; the build takes the file as it is.
"""
import math
import struct
import wave
from pathlib import Path

RATE = 16000
AMPLITUDE = 0.45 * 32767
FADE_S = 0.01


def trill(seconds):
    samples = []
    total = int(seconds * RATE)
    fade = int(FADE_S * RATE)
    phase = 0.0
    for i in range(total):
        frequency = 1200.0 if (i // int(0.025 * RATE)) % 2 == 0 else 1500.0
        phase += 2 * math.pi * frequency / RATE
        envelope = min(1.0, i / fade, (total - 1 - i) / fade)
        samples.append(int(AMPLITUDE * envelope * math.sin(phase)))
    return samples


def silence(seconds):
    return [0] * int(seconds * RATE)


def main():
    samples = trill(0.4) + silence(0.2) + trill(0.4) + silence(1.4)
    target = Path(__file__).resolve().parent.parent / "assets" / "sounds" / "ringtone.wav"
    target.parent.mkdir(parents=True, exist_ok=True)
    with wave.open(str(target), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples))


if __name__ == "__main__":
    main()
