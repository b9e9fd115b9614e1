"""The playout buffer on a short trace of late, reordered and lost packets."""

import numpy as np
import pytest

import sona


def trace(speech):
    """GSM packets every 20 ms, arriving 40 ms late give or take 15 ms, the
    fifth and sixth swapped and the twelfth lost."""
    rng = np.random.default_rng(5)
    encoder = sona.Encoder("gsm")
    packets = [encoder.encode(speech[at:at + 160]) for at in range(0, 3200, 160)]
    arrivals = [20 * i + 40 + int(rng.integers(-15, 16)) for i in range(len(packets))]
    arrivals[4], arrivals[5] = arrivals[5] + 5, arrivals[4]
    return [(a, p) for i, (a, p) in enumerate(zip(arrivals, packets)) if i != 11]


def play(buffer, arrivals, until_ms):
    """Puts each packet at its arrival and takes 10 ms every 10 ms."""
    arrivals = sorted(arrivals, key=lambda a: a[0])
    out = []
    for now in range(0, until_ms, 10):
        while arrivals and arrivals[0][0] <= now:
            assert buffer.put(arrivals.pop(0)[1], now)
        out.append(buffer.get(80, now))
    return np.concatenate(out)


def test_trace_is_played_with_the_loss_concealed(speech):
    buffer = sona.Playout(sona.Decoder())
    out = play(buffer, trace(speech), 600)
    assert out.dtype == np.int16 and out.size == 600 * 8
    stats = buffer.stats
    assert stats["packets_received"] == 19
    assert stats["packets_lost"] == 1 and stats["packets_recovered"] == 0
    assert stats["concealed_samples"] >= 160
    assert stats["total_samples_received"] > 0
    assert np.abs(out).max() > 1000


def test_keyed_buffer_refuses_what_the_key_did_not_sign(speech):
    key = sona.Key("pass phrase", sona.new_salt(), secure=False)
    packet = sona.Encoder("gsm", key=key).encode(speech[:160])
    assert sona.Playout(sona.Decoder(key)).put(packet, 0)
    assert not sona.Playout(sona.Decoder(), sona.Key("other", secure=False)).put(packet, 0)
    assert not sona.Playout(sona.Decoder(key)).put(packet[:-1], 0)
    with pytest.raises(ValueError):
        sona.Playout(sona.Decoder()).get(0, 0)
    with pytest.raises(TypeError):
        sona.Playout(sona.Decoder()).put("text", 0)


def test_buffer_at_a_wideband_rate_converts_a_narrowband_stream(speech):
    buffer = sona.Playout(sona.Decoder(), rate=16000)
    arrivals = sorted(trace(speech), key=lambda a: a[0])
    out = []
    for now in range(0, 600, 20):
        while arrivals and arrivals[0][0] <= now:
            assert buffer.put(arrivals.pop(0)[1], now)
        out.append(buffer.get(320, now))
    out = np.concatenate(out)
    assert out.size == 600 * 16 and np.abs(out).max() > 1000
    assert buffer.stats["total_samples_received"] % 2 == 0
    with pytest.raises(ValueError):
        sona.Playout(sona.Decoder(), rate=44100)
