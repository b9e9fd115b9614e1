"""The same packets through the package's decoder and playout buffer, which
must agree on every one: every codec, no key, a classic and a secure key,
with and without sequence numbers, voice and silence packets, as made and
damaged."""

import numpy as np
import pytest

import sona
from conftest import speech_like

SALT = bytes(range(16))
KEYS = {"none": None, "classic": sona.Key("agreement", SALT, secure=False),
        "secure": sona.Key("agreement", SALT)}
SPEECH = speech_like(1.5)  # ten blocks of the longest, 20 ms at 48000 samples/s
CASES = [(c.name, k, s, q) for c in sona.codecs() for k in KEYS
         for s in (False, True) for q in (False, True)]


def make_packet(codec, key, sequence, silence, speech):
    """The tenth packet (a fresh encoder's first variable-rate LPC-10 frames
    are one byte), of speech or of silence."""
    encoder = sona.Encoder(codec, sequence=sequence, vox=silence, silence=silence, key=key)
    signal = np.zeros(10 * encoder.block, np.int16) if silence else speech
    return [encoder.encode(signal[at:at + encoder.block])
            for at in range(0, 10 * encoder.block, encoder.block)][-1]


def taken(packet, key):
    return sona.Playout(sona.Decoder(key), key).put(packet, 0)


@pytest.mark.parametrize("codec,kind,sequence,silence", CASES)
def test_decoder_and_playout_agree(codec, kind, sequence, silence):
    key = KEYS[kind]
    packet = make_packet(codec, key, sequence, silence, SPEECH)
    assert packet
    assert sona.Decoder(key).decode(packet, strict=True).size > 0
    assert taken(packet, key)
    if key is None:
        return  # without a key only decoding tells a damaged packet
    changed = packet[:-1] + bytes([packet[-1] ^ 1])
    for bad in (packet[:-1], changed):
        with pytest.raises(ValueError):
            sona.Decoder(key).decode(bad, strict=True)
        assert not taken(bad, key)
