"""Batch calls give what the per-packet calls give; settings, conventions
and the descriptions Python users see."""

import numpy as np
import pytest

import sona

CODECS = ["ulaw", "adpcm", "gsm", "lpc10", "celp-4500"]


@pytest.mark.parametrize("codec", CODECS)
def test_encode_signal_is_encode_per_block(codec, speech):
    signal = speech[:1234]  # no whole number of blocks: the last one is padded
    block = sona.Encoder(codec).block
    padded = np.concatenate([signal, np.zeros(-signal.size % block, np.int16)])
    per_block = sona.Encoder(codec)
    expected = [per_block.encode(padded[at:at + block]) for at in range(0, padded.size, block)]
    assert sona.Encoder(codec).encode_signal(signal) == expected


def test_encode_signal_keeps_the_blocks_voice_activation_suppressed():
    quiet = np.zeros(800, np.int16)
    assert sona.Encoder("gsm", vox=True).encode_signal(quiet) == [b""] * 5
    silence = sona.Encoder("gsm", vox=True, silence=True).encode_signal(quiet)
    assert len(silence) == 5 and all(p and p[0] & 0x3F == 31 for p in silence)


@pytest.mark.parametrize("codec", CODECS)
def test_decode_packets_is_decode_and_conceal_per_packet(codec, speech):
    packets = sona.Encoder(codec).encode_signal(speech)
    lost = [i % 4 == 2 for i in range(len(packets))]
    def per_packet(lost):
        one = sona.Decoder()
        return np.concatenate([one.conceal() if gone else one.decode(p)
                               for p, gone in zip(packets, lost)])

    for mask in (lost, None):
        np.testing.assert_array_equal(sona.Decoder().decode_packets(packets, lost=mask),
                                      per_packet(mask or [False] * len(packets)))


def test_decode_packets_refusals(speech):
    key = sona.Key("pass phrase")
    packets = sona.Encoder("gsm", key=key).encode_signal(speech[:800])
    damaged = packets[:2] + [packets[2][:-1] + bytes([packets[2][-1] ^ 1])] + packets[3:]
    with pytest.raises(sona.AuthenticationError, match="packet 2"):
        sona.Decoder(key).decode_packets(damaged)
    assert sona.Decoder(key).decode_packets(damaged, strict=False).size == 4 * 160
    assert sona.Decoder().decode_packets([b"\x7f\x00\x00"]).size == 0
    with pytest.raises(ValueError, match="lost has 1 entries for 5 packets"):
        sona.Decoder(key).decode_packets(packets, lost=[False])
    with pytest.raises(TypeError):
        sona.Decoder().decode_packets(["text"])


def test_decode_packets_takes_any_sequence_of_bytes_like_packets(speech):
    packets = sona.Encoder("gsm").encode_signal(speech[:1600])
    lost = [i % 3 == 1 for i in range(len(packets))]
    expected = sona.Decoder().decode_packets(packets, lost=lost)
    for given, mask in ((tuple(packets), tuple(lost)),
                        ([bytearray(p) for p in packets], np.array(lost)),
                        ([memoryview(p) for p in packets], [int(x) for x in lost])):
        decoder = sona.Decoder()
        out = decoder.decode_packets(given, lost=mask)
        del decoder, given  # the samples are the array's own
        np.testing.assert_array_equal(out, expected)
        out[:] = 0  # and writable
    assert sona.Decoder().decode_packets([]).size == 0
    assert sona.Encoder("gsm").encode_signal(np.zeros(0, np.int16)) == []

    class Unsure:
        def __bool__(self):
            raise RuntimeError("no answer")

    with pytest.raises(RuntimeError, match="no answer"):
        sona.Decoder().decode_packets(packets[:1], lost=[Unsure()])

    # Code run while the batch is read does not pull the packets from under it.
    emptied = list(packets)

    class Emptying:
        def __bool__(self):
            emptied.clear()
            return False

    out = sona.Decoder().decode_packets(emptied, lost=[Emptying()] + lost[1:])
    np.testing.assert_array_equal(out, expected)


def test_playout_run_is_the_loop_of_put_and_get(speech):
    packets = sona.Encoder("gsm").encode_signal(speech)
    rng = np.random.default_rng(3)
    arrivals = sorted((20 * i + 30 + int(rng.integers(0, 40)), p)
                      for i, p in enumerate(packets) if i != 7)
    by_hand = sona.Playout(sona.Decoder())
    out, pending = [], list(arrivals)
    for now in range(0, 900, 10):
        while pending and pending[0][0] <= now:
            by_hand.put(pending.pop(0)[1], now)
        out.append(by_hand.get(80, now))
    batch = sona.Playout(sona.Decoder())
    np.testing.assert_array_equal(batch.run(arrivals, count=80, step_ms=10, until_ms=900),
                                  np.concatenate(out))
    assert batch.stats == by_hand.stats
    # By default the run goes on for the buffer's largest delay after the last arrival.
    assert sona.Playout(sona.Decoder()).run(arrivals).size == \
        -(-(arrivals[-1][0] + 1000) // 20) * 160
    with pytest.raises(ValueError, match="order of arrival"):
        sona.Playout(sona.Decoder()).run(arrivals[::-1])
    with pytest.raises(TypeError):
        sona.Playout(sona.Decoder()).run([(0,)])


def test_opus_settings():
    if "opus" not in sona.codecs():
        pytest.skip("Opus is not in this build")
    t = np.arange(8000) / 8000
    signal = (8000 * np.sin(2 * np.pi * 220 * t) * (1 + np.sin(2 * np.pi * 3 * t)) / 2).astype(np.int16)
    low = sum(map(len, sona.Encoder("opus", bitrate=8000).encode_signal(signal)))
    high = sum(map(len, sona.Encoder("opus", bitrate=32000, complexity=5,
                                     expected_loss=10).encode_signal(signal)))
    assert high > 1.5 * low
    for kwargs in ({"bitrate": 100}, {"complexity": 11}, {"expected_loss": 31}):
        with pytest.raises(ValueError):
            sona.Encoder("opus", **kwargs)
    with pytest.raises(ValueError, match="Opus only"):
        sona.Encoder("gsm", bitrate=16000)


def test_keyed_decoders_raise_by_default(speech):
    packet = sona.Encoder("gsm", key=sona.Key("one")).encode(speech[:160])
    with pytest.raises(sona.AuthenticationError):
        sona.Decoder(sona.Key("two")).decode(packet)
    assert sona.Decoder(sona.Key("two")).decode(packet, strict=False).size == 0
    assert sona.Decoder().decode(b"\x7f\x00\x00").size == 0
    with pytest.raises(ValueError):
        sona.Decoder().decode(b"\x7f\x00\x00", strict=True)


def test_codecs_compare_with_their_names_and_describe_themselves(speech):
    gsm = next(c for c in sona.codecs() if c.name == "gsm")
    assert gsm == "gsm" and gsm != "ulaw" and gsm != 3 and "gsm" in sona.codecs()
    assert {gsm: 1}["gsm"] == 1
    assert repr(sona.Encoder("gsm", vox=True, key=sona.Key("k"))) == \
        "<sona.Encoder gsm vox keyed>"
    decoder = sona.Decoder(silence=True)
    assert repr(decoder) == "<sona.Decoder codec=None silence>"
    decoder.decode(sona.Encoder("gsm").encode(speech[:160]))
    assert repr(decoder) == "<sona.Decoder codec=gsm silence>"
