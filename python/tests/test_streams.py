"""Stream files written and read by the package and by the sona tool."""

import os

import numpy as np
import pytest

import sona
from conftest import read_wav


def test_stream_round_trip_with_the_tool(speech, tool, tmp_path):
    encoder = sona.Encoder("gsm")
    packets = [encoder.encode(speech[at:at + 160]) for at in range(0, speech.size, 160)]
    path = tmp_path / "py.sona"
    assert sona.write_stream(path, packets) == len(packets)
    stream = sona.read_stream(path)
    assert stream.packets == packets and not stream.keyed and stream.salt is None
    assert stream.samples == speech.size and len(stream) == len(packets)
    with pytest.raises(sona.AuthenticationError):
        sona.read_stream(path, sona.Key("pass phrase"))
    tool.run("decode", path, tmp_path / "out.wav")
    decoder = sona.Decoder()
    np.testing.assert_array_equal(read_wav(tmp_path / "out.wav"),
                                  np.concatenate([decoder.decode(p) for p in packets]))


def test_secure_stream_decodes_with_the_tool(speech, tool, tmp_path):
    key = sona.Key("pass phrase")
    encoder = sona.Encoder("celp-4500", key=key)
    packets = [encoder.encode(speech[at:at + 240]) for at in range(0, 3840, 240)]
    sona.write_stream(tmp_path / "s.sona", packets, key)
    stream = sona.read_stream(tmp_path / "s.sona", sona.Key("pass phrase", key.salt))
    assert stream.keyed and stream.secure and stream.salt == key.salt and stream.samples == 3840
    tool.run("decode", tmp_path / "s.sona", tmp_path / "out.wav",
             env={**os.environ, "SONA_PASSPHRASE": "pass phrase"})
    decoder = sona.Decoder(sona.Key("pass phrase", key.salt))
    np.testing.assert_array_equal(read_wav(tmp_path / "out.wav"),
                                  np.concatenate([decoder.decode(p) for p in packets]))


def test_keyed_stream_carries_the_salt(speech, tmp_path):
    key = sona.Key("pass phrase", sona.new_salt(), secure=False)
    packets = [sona.Encoder("ulaw", key=key).encode(speech[:160])]
    sona.write_stream(tmp_path / "k.sona", packets, key)
    stream = sona.read_stream(tmp_path / "k.sona", key)
    assert stream.keyed and not stream.secure and stream.salt == key.salt
    assert stream.samples == 160
    for other in (sona.Key("other", key.salt, secure=False), sona.Key("pass phrase", key.salt)):
        with pytest.raises(sona.AuthenticationError):
            sona.read_stream(tmp_path / "k.sona", other)
    with pytest.raises(ValueError):
        sona.write_stream(tmp_path / "n.sona", packets, sona.Key("pass phrase", secure=False))


def test_bad_streams(tmp_path):
    with pytest.raises(OSError):
        sona.read_stream(tmp_path / "missing.sona")
    (tmp_path / "junk.sona").write_bytes(b"not a stream at all")
    with pytest.raises(ValueError):
        sona.read_stream(tmp_path / "junk.sona")
    with pytest.raises(ValueError):
        sona.write_stream(tmp_path / "e.sona", [b""])
    with pytest.raises(OSError):
        sona.write_stream(tmp_path / "no" / "dir.sona", [b"\x05\x00\x00\x00"])
    assert not (tmp_path / "e.sona").exists()
