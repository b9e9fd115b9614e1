"""Shared material for the tests of the sona package: a speech-like signal
and the sona tool (its path in SONA_TOOL), whose output the package must
match."""

import os
import subprocess
import wave

import numpy as np
import pytest


def speech_like(seconds=0.5, rate=8000, seed=1):
    """Voiced sound with a gliding pitch, formant-like harmonics, pauses and
    a little noise: enough for every codec to code something real."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    pitch = 110 + 40 * np.sin(2 * np.pi * 1.5 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / rate
    x = sum(np.sin(k * phase) * np.exp(-((k * pitch - f) / 300) ** 2)
            for k in range(1, 30) for f in (500, 1500))
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * 3 * t)
    x = x * envelope + 0.02 * rng.standard_normal(t.size)
    return (x / np.abs(x).max() * 12000).astype(np.int16)


@pytest.fixture(scope="session")
def speech():
    return speech_like()


def write_wav(path, samples, rate=8000):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())


def read_wav(path):
    with wave.open(str(path), "rb") as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.int16)


class Tool:
    """The sona command-line tool."""

    def __init__(self, path):
        self.path = path

    def run(self, *args, env=None):
        return subprocess.run([self.path, *map(str, args)], check=True, capture_output=True,
                              text=True, env=env)


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("SONA_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("SONA_TOOL does not name the sona tool")
    return Tool(path)
