#!/usr/bin/env python3
"""Writes the Orlith Hold sounds (16-bit mono WAV, 22050 Hz) into ../Audio/.
Standard library only; the same run writes the same bytes (the noise comes
from seeded generators).

Effects are mono so the audio engine can place them in the arena. The two
loops, music_theme and amb_wind, are rendered into a circular buffer: what
rings past the loop's end is added at its start, so they repeat without a
seam.
Run: python3 projects/OrlithHold/Art/make_audio.py
"""

import math
import os
import random
import struct
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "Audio")
RATE = 22050
TAU = 2.0 * math.pi


def note(n):
    """Frequency of a MIDI note number."""
    return 440.0 * 2.0 ** ((n - 69) / 12.0)


class Track:
    def __init__(self, seconds, loop=False):
        self.n = int(round(seconds * RATE))
        self.s = [0.0] * self.n
        self.loop = loop

    def add(self, start, samples):
        i0 = int(round(start * RATE))
        for k, v in enumerate(samples):
            i = i0 + k
            if self.loop:
                self.s[i % self.n] += v
            elif i < self.n:
                self.s[i] += v

    def tone(self, start, freq, dur, amp, attack=0.005, release=None, harmonics=((1, 1.0),), glide=0.0):
        """A tone with an attack and an exponential decay; glide bends the
        frequency by that ratio over the tone."""
        count = int(dur * RATE)
        release = dur * 0.3 if release is None else release
        out = []
        phase = [0.0] * len(harmonics)
        for k in range(count):
            t = k / RATE
            f = freq * (1.0 + glide * t / dur)
            env = min(1.0, t / attack) if attack > 0 else 1.0
            env *= math.exp(-t / release) if release > 0 else 1.0
            env *= min(1.0, (dur - t) / 0.01)  # no click at the end
            v = 0.0
            for j, (h, a) in enumerate(harmonics):
                phase[j] += TAU * f * h / RATE
                v += a * math.sin(phase[j])
            out.append(amp * env * v)
        self.add(start, out)

    def noise(self, start, dur, amp, seed, smooth=0.5, attack=0.005, release=None, sweep=0.0):
        """Noise through a one-pole low-pass; sweep moves the filter over time."""
        rng = random.Random(seed)
        count = int(dur * RATE)
        release = dur * 0.3 if release is None else release
        y = 0.0
        out = []
        for k in range(count):
            t = k / RATE
            a = min(0.999, max(0.001, smooth + sweep * t / dur))
            y = a * y + (1.0 - a) * rng.uniform(-1.0, 1.0)
            env = min(1.0, t / attack) * math.exp(-t / release) * min(1.0, (dur - t) / 0.01)
            out.append(amp * env * y / math.sqrt(1.0 - a))
        self.add(start, out)

    def write(self, name, peak=0.8):
        top = max(1e-9, max(abs(v) for v in self.s))
        gain = peak / top
        data = b"".join(struct.pack("<h", int(round(max(-1.0, min(1.0, v * gain)) * 32767))) for v in self.s)
        with wave.open(os.path.join(OUT, name + ".wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(data)


BELL = ((1, 1.0), (2, 0.35), (3, 0.12), (4.2, 0.08))
SOFT = ((1, 1.0), (2, 0.2))
BRASS = ((1, 1.0), (2, 0.6), (3, 0.4), (4, 0.25), (5, 0.12))


def effects():
    sounds = {}

    t = Track(0.9)
    for i, n in enumerate((72, 76, 79, 84)):
        t.tone(i * 0.09, note(n), 0.6, 0.5, harmonics=BELL, release=0.2)
    sounds["sfx_capture_ally"] = t

    t = Track(0.9)
    for i, n in enumerate((79, 75, 72, 67)):
        t.tone(i * 0.1, note(n), 0.6, 0.5, harmonics=BELL, release=0.2)
    sounds["sfx_capture_enemy"] = t

    t = Track(0.6)
    t.tone(0.0, note(64), 0.55, 0.6, harmonics=SOFT, release=0.15)
    t.tone(0.0, note(57), 0.55, 0.4, harmonics=SOFT, release=0.15)
    sounds["sfx_neutral"] = t

    t = Track(0.8)
    t.tone(0.0, 1200.0, 0.75, 0.6, harmonics=SOFT, release=0.4, glide=-0.85)
    sounds["sfx_ringout"] = t

    t = Track(2.0)
    for start, chord in ((0.0, (60, 64, 67)), (0.3, (65, 69, 72)), (0.6, (67, 71, 74)), (0.9, (72, 76, 79, 84))):
        length = 1.05 if start >= 0.9 else 0.32
        for n in chord:
            t.tone(start, note(n), length, 0.3, attack=0.02, harmonics=BRASS, release=0.5 if start >= 0.9 else 0.2)
    sounds["sfx_victory"] = t

    t = Track(2.0)
    for start, chord in ((0.0, (67, 70, 74)), (0.45, (65, 68, 72)), (0.9, (60, 63, 67))):
        length = 1.05 if start >= 0.9 else 0.45
        for n in chord:
            t.tone(start, note(n - 12), length, 0.3, attack=0.03, harmonics=BRASS, release=0.5 if start >= 0.9 else 0.25)
    sounds["sfx_defeat"] = t

    t = Track(1.3)
    t.tone(0.0, note(69), 0.15, 0.6, harmonics=SOFT, release=0.1)
    t.tone(0.35, note(69), 0.15, 0.6, harmonics=SOFT, release=0.1)
    t.tone(0.7, note(81), 0.55, 0.6, harmonics=SOFT, release=0.3)
    sounds["sfx_start"] = t

    t = Track(0.18)
    t.tone(0.0, 380.0, 0.17, 0.7, attack=0.003, harmonics=SOFT, release=0.08, glide=1.2)
    sounds["sfx_jump"] = t

    t = Track(0.35)
    t.noise(0.0, 0.34, 0.7, seed=11, smooth=0.9, attack=0.03, release=0.12, sweep=-0.6)
    sounds["sfx_dash"] = t

    t = Track(0.45)
    t.tone(0.0, 90.0, 0.3, 0.8, attack=0.002, release=0.08, glide=-0.4)
    t.tone(0.02, 520.0, 0.4, 0.35, harmonics=BELL, release=0.12, glide=0.5)
    sounds["sfx_pulse"] = t

    t = Track(0.3)
    t.noise(0.0, 0.12, 0.7, seed=23, smooth=0.3, attack=0.001, release=0.04)
    t.tone(0.0, 140.0, 0.28, 0.8, attack=0.001, release=0.07, glide=-0.5)
    sounds["sfx_hit"] = t

    t = Track(0.7)
    for i, n in enumerate((67, 71, 74, 79, 83)):
        t.tone(i * 0.07, note(n), 0.4, 0.35, harmonics=BELL, release=0.15)
    t.noise(0.0, 0.6, 0.15, seed=37, smooth=0.2, attack=0.2, release=0.2)
    sounds["sfx_respawn"] = t

    t = Track(0.06)
    t.tone(0.0, 1400.0, 0.05, 0.5, attack=0.001, harmonics=SOFT, release=0.015)
    sounds["ui_move"] = t

    t = Track(0.14)
    t.tone(0.0, 880.0, 0.06, 0.5, attack=0.001, harmonics=SOFT, release=0.03)
    t.tone(0.06, 1320.0, 0.07, 0.5, attack=0.001, harmonics=SOFT, release=0.03)
    sounds["ui_select"] = t
    return sounds


def music_theme():
    # Four bars of 4/4 at 80 beats a minute: a 12 s loop in A minor.
    beat = 0.75
    t = Track(16 * beat, loop=True)
    chords = ((57, 60, 64), (53, 57, 60), (48, 52, 55), (55, 59, 62))  # Am F C G
    for bar, chord in enumerate(chords):
        start = bar * 4 * beat
        for n in chord:
            t.tone(start, note(n), 4 * beat + 0.6, 0.16, attack=0.4, harmonics=SOFT, release=2.5)
        for b in range(4):
            t.tone(start + b * beat, note(chord[0] - 12), beat * 0.9, 0.35, attack=0.01, harmonics=SOFT, release=0.3)
    melody = (76, 72, 74, 76, 77, 76, 72, 69, 72, 74, 76, 79, 74, 71, 67, 71)
    for i, n in enumerate(melody):
        t.tone(i * beat, note(n), beat * 0.95, 0.22, attack=0.01, harmonics=BELL, release=0.35)
    return t


def amb_wind():
    seconds = 8.0
    t = Track(seconds, loop=True)
    rng = random.Random(5)
    raw = [rng.uniform(-1.0, 1.0) for _ in range(t.n)]
    # Two passes of the low-pass around the loop so its state wraps too.
    y = 0.0
    out = [0.0] * t.n
    for _ in range(2):
        for i in range(t.n):
            y = 0.985 * y + 0.015 * raw[i]
            out[i] = y
    for i in range(t.n):
        phase = TAU * i / t.n
        # Gusts: slow swells with whole periods over the loop.
        gain = 0.55 + 0.3 * math.sin(phase * 2) + 0.15 * math.sin(phase * 5 + 1.0)
        t.s[i] = out[i] * gain
    return t


def main():
    os.makedirs(OUT, exist_ok=True)
    sounds = effects()
    sounds["music_theme"] = music_theme()
    sounds["amb_wind"] = amb_wind()
    for name in sorted(sounds):
        sounds[name].write(name, peak=0.5 if name == "amb_wind" else 0.8)
    print("wrote %d sounds to %s" % (len(sounds), os.path.normpath(OUT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
