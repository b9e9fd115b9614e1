"""Keys: what a keyed decoder accepts and refuses."""

import numpy as np
import pytest

import sona


def test_new_salt_is_fresh():
    a, b = sona.new_salt(), sona.new_salt()
    assert len(a) == 16 and a != b


def test_classic_keys_sign_and_encrypt(speech):
    salt = sona.new_salt()
    key = sona.Key("pass phrase", salt, secure=False)
    assert key.salt == salt and not key.secure
    packet = sona.Encoder("gsm", key=key).encode(speech[:160])
    plain = sona.Encoder("gsm").encode(speech[:160])
    assert packet[0] & 0x80 and packet[3:36] != plain[3:]
    np.testing.assert_array_equal(
        sona.Decoder(sona.Key("pass phrase", salt, secure=False)).decode(packet),
        sona.Decoder().decode(plain))
    for other in (sona.Key("other", salt, secure=False), sona.Key("pass phrase", secure=False)):
        assert sona.Decoder(other).decode(packet, strict=False).size == 0
        with pytest.raises(sona.AuthenticationError):
            sona.Decoder(other).decode(packet)
    assert issubclass(sona.AuthenticationError, ValueError)


def test_secure_key_takes_a_fresh_salt():
    key = sona.Key("pass phrase")
    assert key.secure and len(key.salt) == 16 and key.salt != sona.Key("pass phrase").salt


def test_secure_packets_are_accepted_once(speech):
    key = sona.Key("pass phrase")
    same = sona.Key("pass phrase", key.salt)
    encoder = sona.Encoder("gsm", key=key)
    packets = [encoder.encode(speech[at:at + 160]) for at in range(0, 800, 160)]
    decoder = sona.Decoder(same)
    assert [decoder.decode(p).size for p in packets] == [160] * 5
    with pytest.raises(sona.AuthenticationError):
        decoder.decode(packets[2])
    assert decoder.decode(packets[2], strict=False).size == 0
    assert sona.Decoder(sona.Key("pass phrase")).decode(packets[0], strict=False).size == 0
    damaged = packets[0][:-1] + bytes([packets[0][-1] ^ 1])
    assert sona.Decoder(same).decode(damaged, strict=False).size == 0


@pytest.mark.parametrize("args, error", [
    (("",), ValueError),
    (("a\0b", None, False), ValueError),
    (("pass", b"short"), ValueError),
    ((42,), TypeError),
])
def test_bad_keys(args, error):
    with pytest.raises(error):
        sona.Key(*args)
