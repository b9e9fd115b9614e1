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


def test_each_refusal_raises_its_kind():
    key = KEYS["secure"]
    encoder = sona.Encoder("gsm", key=key)
    first, second = (encoder.encode(SPEECH[at:at + 160]) for at in (0, 160))
    decoder = sona.Decoder(key)
    decoder.decode(second, strict=True)
    kinds = [(second, sona.ReplayError, "replayed packet"),
             (first[:-1] + bytes([first[-1] ^ 1]), sona.AuthenticationError,
              "forged or wrong key"),
             (second[:12], sona.PacketError, "malformed packet")]
    for packet, kind, reason in kinds:
        with pytest.raises(kind) as caught:
            decoder.decode(packet, strict=True)
        assert caught.value.reason == reason and isinstance(caught.value, ValueError)
    assert issubclass(sona.ReplayError, sona.AuthenticationError)
    assert decoder.decode(first, strict=True).size == 160  # reordered, once
    plain = sona.Decoder()
    plain_encoder = sona.Encoder("gsm")
    packets = [plain_encoder.encode(SPEECH[at:at + 160]) for at in (0, 160)]
    plain.decode(packets[1], strict=True)
    with pytest.raises(sona.LateError):
        plain.decode(packets[0], strict=True)
    with pytest.raises(sona.CodecError):
        plain.decode(bytes([12, 0, 9, 1, 2]), strict=True)


def test_playout_counts_refusals_by_reason():
    key = KEYS["classic"]
    packet = sona.Encoder("gsm", key=key).encode(SPEECH[:160])
    buffer = sona.Playout(sona.Decoder(key), key)
    assert buffer.put(packet, 0) and not buffer.put(packet, 0)
    assert not buffer.put(packet[:-1] + bytes([packet[-1] ^ 1]), 0)
    assert buffer.stats["refused"] == {"duplicate packet": 1, "forged or wrong key": 1}
