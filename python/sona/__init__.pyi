"""Type stubs of the sona package (the names of sona._sona)."""

import os
from typing import Iterable, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str
SAMPLE_RATE: int

Samples = Union[npt.NDArray[np.int16], npt.NDArray[np.float32], npt.NDArray[np.float64]]
BytesLike = Union[bytes, bytearray, memoryview]
CodecLike = Union[str, int, "Codec"]

class PacketError(ValueError):
    """A decoder refused a packet."""
    reason: str
    code: int

class AuthenticationError(PacketError):
    """A keyed decoder refused bytes: forged, damaged or another key's."""

class ReplayError(AuthenticationError):
    """A packet the decoder has accepted once already."""

class LateError(PacketError):
    """A packet behind the ones already decoded."""

class CodecError(PacketError):
    """A packet of an id that is no codec of this build."""

class Codec:
    """A codec of this build, as the library describes it."""
    @property
    def name(self) -> str: ...
    @property
    def id(self) -> int: ...
    @property
    def samples_per_frame(self) -> int: ...
    @property
    def bytes_per_frame(self) -> int: ...
    @property
    def bit_rate(self) -> int: ...
    @property
    def delay_samples(self) -> int: ...
    @property
    def variable_frames(self) -> bool: ...
    @property
    def block_multiple(self) -> int: ...
    @property
    def sample_rate(self) -> int: ...

def codecs() -> list[Codec]:
    """The codecs this build of the library carries, by id."""

def new_salt() -> bytes:
    """A fresh 16-byte salt."""

class Key:
    """A packet key derived from a pass phrase (secure or classic)."""
    def __init__(self, passphrase: Union[str, bytes], salt: Optional[bytes] = None,
                 secure: bool = True) -> None: ...
    @property
    def salt(self) -> Optional[bytes]: ...
    @property
    def secure(self) -> bool: ...

class Encoder:
    """Encodes blocks of samples into packets with one codec."""
    def __init__(self, codec: CodecLike, *, sequence: bool = True, vox: bool = False,
                 silence: bool = False, quality: Optional[str] = None,
                 key: Optional[Key] = None, bitrate: Optional[int] = None,
                 expected_loss: Optional[int] = None,
                 complexity: Optional[int] = None) -> None: ...
    def encode(self, block: Samples) -> bytes:
        """Encodes one block into one packet; b'' when voice activation suppressed it."""
    def encode_signal(self, samples: Samples) -> list[bytes]:
        """Encodes a whole signal in blocks of `block` samples, one packet per block."""
    @property
    def codec(self) -> Codec: ...
    @property
    def block(self) -> int: ...
    @property
    def key(self) -> Optional[Key]: ...

class Decoder:
    """Decodes packets of any codec into samples."""
    def __init__(self, key: Optional[Key] = None, *, silence: bool = False,
                 noise_level: Optional[int] = None) -> None: ...
    def decode(self, packet: BytesLike, *,
               strict: Optional[bool] = None) -> npt.NDArray[np.int16]:
        """Decodes one packet into int16 samples; a refused packet raises with a key."""
    def decode_packets(self, packets: Sequence[BytesLike], *,
                       lost: Optional[Sequence[bool]] = None,
                       strict: Optional[bool] = None) -> npt.NDArray[np.int16]:
        """Decodes many packets into one array, concealing those marked lost."""
    def conceal(self) -> npt.NDArray[np.int16]:
        """Samples that stand in for one lost packet."""
    @property
    def codec(self) -> Optional[Codec]: ...
    @property
    def sample_rate(self) -> int: ...
    @property
    def key(self) -> Optional[Key]: ...

class Playout:
    """A playout buffer: packets in as they arrive, samples out as they play."""
    def __init__(self, decoder: Decoder, key: Optional[Key] = None) -> None: ...
    def put(self, packet: BytesLike, arrival_ms: int) -> bool:
        """Takes an arriving packet; False when the buffer refused it."""
    def get(self, count: int, now_ms: int) -> npt.NDArray[np.int16]:
        """The next count samples to play, the first at now_ms."""
    def run(self, trace: Sequence[Tuple[int, BytesLike]], *, count: int = 160,
            step_ms: int = 20, start_ms: int = 0,
            until_ms: Optional[int] = None) -> npt.NDArray[np.int16]:
        """Plays a whole arrival trace of (arrival_ms, packet) pairs."""
    @property
    def stats(self) -> dict[str, Union[int, float, dict[str, int]]]: ...

def roundtrip(signal: Samples, codec: CodecLike, *, rate: int = 8000, loss: float = 0.0,
              seed: int = 1, key: Optional[Key] = None) -> Samples:
    """Encodes and decodes a whole signal; the result has its length and kind."""

def compare(reference: Samples, decoded: Samples, *, rate: int = 8000,
            max_delay: Optional[int] = None) -> dict[str, float]:
    """The tool's quality figures at rate: delay, segmental_snr, spectral_distance."""

def resample(signal: Samples, from_rate: int, to_rate: int) -> Samples:
    """A whole signal converted to another rate (libsoxr); the result has its kind."""

class Stream:
    """A packet stream file as read_stream() read it."""
    @property
    def packets(self) -> list[bytes]: ...
    @property
    def keyed(self) -> bool: ...
    @property
    def secure(self) -> Optional[bool]: ...
    @property
    def salt(self) -> Optional[bytes]: ...
    @property
    def sample_rate(self) -> int: ...
    @property
    def version(self) -> int: ...
    @property
    def samples(self) -> Optional[int]: ...
    def __len__(self) -> int: ...

def read_stream(path: Union[str, os.PathLike[str]], key: Optional[Key] = None, *,
                partial: bool = False) -> Stream:
    """Reads a packet stream file (.sona)."""

def write_stream(path: Union[str, os.PathLike[str]], packets: Iterable[BytesLike],
                 key: Optional[Key] = None) -> int:
    """Writes packets to a packet stream file (.sona); returns their count."""
