// Reading SDP: the session-level lines and the first audio m= line with its
// attributes; everything else is skipped.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "sdp_text.hpp"
#include "sona_rtp.h"

namespace sona::rtp {
namespace {

using std::string_view;

// The static payload types of RFC 3551 that Sona carries, for m= formats
// without an a=rtpmap line.
struct StaticType {
    int32_t payload_type;
    const char *name;
};
constexpr std::array kStaticTypes = {
    StaticType{SONA_RTP_PT_PCMU, "PCMU"}, StaticType{SONA_RTP_PT_GSM, "GSM"},
    StaticType{SONA_RTP_PT_DVI4, "DVI4"}, StaticType{SONA_RTP_PT_G722, "G722"},
    StaticType{SONA_RTP_PT_CN, "CN"}};

// Splits off the text up to the next space (several count as one).
string_view next_word(string_view &s) {
    const size_t start = s.find_first_not_of(' ');
    if (start == string_view::npos) {
        s = {};
        return {};
    }
    // Only the spaces before the word go; those after it stay in s. A field that ends with
    // trailing spaces therefore leaves s non-empty, and the v.empty() checks in origin() and
    // connection() refuse such a line.
    s.remove_prefix(start);
    const size_t end = std::min(s.find(' '), s.size());
    const string_view word = s.substr(0, end);
    s.remove_prefix(end);
    return word;
}

// Takes s only when the whole of it is one number within low..high. Empty text, a leading space or
// plus sign, trailing characters ("8x") and values too big for T all fail, and out then keeps its
// old value.
template <typename T>
bool number(string_view s, T &out, T low, T high) {
    T value{};
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Builds one SonaSdp from lines fed in order to line(), which sends each to a parser by its type
// letter. place_ tells session lines from those of the audio section, and finish() then fills gaps
// from the session-level values. Parsers write into sdp as they go, so after a false result its
// contents are half done and the reader must be dropped.
class Reader {
public:
    bool line(string_view type_and_value);
    bool finish();
    SonaSdp sdp{};

private:
    bool origin(string_view v);
    bool connection(string_view v);
    bool media(string_view v);
    bool attribute(string_view v);
    SonaSdpFormat *format(string_view pt);

    // Set by media() alone. An m= line opens a section that lasts until the next m= line.
    enum class Place { session, audio, other_media } place_ = Place::session;
    bool seen_version_ = false, seen_origin_ = false, seen_name_ = false, seen_time_ = false;
    bool seen_audio_ = false;
    // Session-level address, IP version and direction are held apart from sdp until finish(),
    // because audio-level values take precedence over them.
    char session_address_[sizeof sdp.address] = {};
    int32_t session_ip_ = 0;
    int32_t session_direction_ = SONA_SDP_SENDRECV;
    // Tells an explicit a=sendrecv in the audio section from no direction line at all, which the
    // value in sdp.direction could not.
    bool media_direction_ = false;
};

bool Reader::line(string_view l) {
    // Each line needs a lower-case letter and '=', even in a section that is skipped. A blank line
    // in the middle of the text also fails here.
    if (l.size() < 2 || l[1] != '=' || l[0] < 'a' || l[0] > 'z') return false;
    // The length 2 is needed because the literal starts with a NUL and would otherwise count as
    // empty. The CR of a CRLF ending is already gone, so one found here lies inside the line.
    if (l.find_first_of(string_view("\0\r", 2)) != string_view::npos) return false;
    const char type = l[0];
    const string_view v = l.substr(2);
    // The first line must be exactly "v=0"; nothing else is looked at before it, and a later v=
    // line is refused below.
    if (!seen_version_) {
        seen_version_ = type == 'v' && v == "0";
        return seen_version_;
    }
    if (place_ == Place::other_media && type != 'm') return true;
    switch (type) {
        case 'v': return false;
        case 'o':
            if (seen_origin_ || !origin(v)) return false;
            seen_origin_ = true;
            return true;
        case 's':
            if (seen_name_ || place_ != Place::session) return false;
            copy_text(sdp.session_name, v.empty() ? "-" : v);
            seen_name_ = true;
            return true;
        case 't': {
            string_view rest = v;
            uint64_t start = 0, stop = 0;
            seen_time_ = true;
            // Start and stop are parsed only to check the line and are not kept. Several t= lines
            // may follow each other.
            return number(next_word(rest), start, uint64_t{0}, UINT64_MAX) &&
                   number(next_word(rest), stop, uint64_t{0}, UINT64_MAX) && rest.empty();
        }
        case 'c': return connection(v);
        case 'm': return media(v);
        case 'a': return attribute(v);
        default: return true;  // i u e p b z k r: nothing Sona needs
    }
}

// Splits user, id, version, "IN", address type and address in that order, each next_word() call
// moving v along, so the calls can't be reordered. The final v.empty() refuses a seventh field.
bool Reader::origin(string_view v) {
    const string_view user = next_word(v);
    const string_view id = next_word(v), version = next_word(v);
    if (user.empty() || next_word(v) != "IN") return false;
    const string_view ip = next_word(v), address = next_word(v);
    return number(id, sdp.session_id, uint64_t{0}, UINT64_MAX) &&
           number(version, sdp.session_version, uint64_t{0}, UINT64_MAX) &&
           (ip == "IP4" || ip == "IP6") && is_address(address) && v.empty();
}

bool Reader::connection(string_view v) {
    if (next_word(v) != "IN") return false;
    const string_view ip = next_word(v);
    string_view address = next_word(v);
    if (!v.empty() || (ip != "IP4" && ip != "IP6")) return false;
    // A multicast address may carry a TTL and a count; only the address counts.
    address = address.substr(0, address.find('/'));
    if (!is_address(address)) return false;
    const int32_t version = ip == "IP4" ? 4 : 6;
    // Lines of other media never get here, so the else branch is the session level. A repeated c=
    // line at the same level replaces the earlier one.
    if (place_ == Place::audio) {
        copy_text(sdp.address, address);
        sdp.ip_version = version;
    } else {
        copy_text(session_address_, address);
        session_ip_ = version;
    }
    return true;
}

bool Reader::media(string_view v) {
    const string_view kind = next_word(v);
    // Only the first audio section is read; a second one is skipped like video. An m= line without
    // a media kind is an error.
    if (kind != "audio" || seen_audio_) {
        place_ = Place::other_media;
        return !kind.empty();
    }
    place_ = Place::audio;
    seen_audio_ = true;
    string_view port = next_word(v);
    port = port.substr(0, port.find('/'));  // a port count is not for unicast audio
    const string_view protocol = next_word(v);
    if (!number(port, sdp.port, 0, 65535)) return false;  // 0: set up elsewhere (RTSP)
    if (protocol != "RTP/AVP" && protocol != "RTP/SAVP" && protocol != "RTP/AVPF" &&
        protocol != "RTP/SAVPF")
        return false;
    // Keeps the payload types in the order listed, which sonaSdpConfig relies on when it picks the
    // first usable voice. For "0 13 96" this makes three entries with their names still empty.
    // More than SONA_SDP_MAX_FORMATS entries fail the whole description instead of being cut.
    for (string_view pt = next_word(v); !pt.empty(); pt = next_word(v)) {
        if (sdp.format_count == SONA_SDP_MAX_FORMATS) return false;
        SonaSdpFormat &f = sdp.formats[sdp.format_count++];
        if (!number(pt, f.payload_type, 0, 127)) return false;
        // One channel holds unless an a=rtpmap line gives a count.
        f.channels = 1;
    }
    return sdp.format_count > 0;
}

// Finds the entry made by the m= line. Malformed numbers and unlisted types both give nullptr, so
// callers can't tell them apart. If a type is listed twice, the first entry is found.
SonaSdpFormat *Reader::format(string_view pt) {
    int32_t type = 0;
    if (!number(pt, type, 0, 127)) return nullptr;
    for (int32_t i = 0; i < sdp.format_count; ++i)
        if (sdp.formats[i].payload_type == type) return &sdp.formats[i];
    return nullptr;
}

bool Reader::attribute(string_view v) {
    const size_t colon = v.find(':');
    const string_view name = v.substr(0, colon);
    // A bare flag such as "rtcp-mux" has no colon: name is then the whole text and value is empty.
    string_view value = colon == string_view::npos ? string_view{} : v.substr(colon + 1);
    const bool audio = place_ == Place::audio;
    for (int32_t d : {SONA_SDP_SENDRECV, SONA_SDP_SENDONLY, SONA_SDP_RECVONLY, SONA_SDP_INACTIVE})
        if (name == direction_name(d)) {
            (audio ? sdp.direction : session_direction_) = d;
            media_direction_ = media_direction_ || audio;
            return value.empty();
        }
    if (name == "rtcp-mux") {
        sdp.rtcp_mux = 1;
        return value.empty();
    }
    if (name == "rtcp") return number(next_word(value), sdp.rtcp_port, 1, 65535);
    if (name == "ptime") return number(value, sdp.ptime, 1, 10000);
    if (!audio) return true;  // formats and keys belong to the media
    if (name == "rtpmap") {
        SonaSdpFormat *f = format(next_word(value));
        const string_view map = next_word(value);
        if (!value.empty() || map.empty()) return false;
        if (!f) return true;  // a type the m= line does not list
        // For "96 opus/48000/2" the map is "opus/48000/2", with slash 4 and second 10, so the
        // clock is the five characters from 5 and the channels are "2". For "PCMU/8000" second is
        // npos; the length computed for the clock is then huge and substr cuts it at the end of
        // the text.
        const size_t slash = map.find('/'), second = map.find('/', slash + 1);
        const string_view encoding = map.substr(0, slash);
        // A name that does not fit is refused here, since copy_text would shorten it silently and
        // it could then match another encoding.
        if (slash == string_view::npos || encoding.size() >= sizeof f->encoding_name) return false;
        copy_text(f->encoding_name, encoding);
        const string_view clock = map.substr(slash + 1, second - slash - 1);
        if (!number(clock, f->clock_rate, 1, 1000000)) return false;
        return second == string_view::npos || number(map.substr(second + 1), f->channels, 1, 255);
    }
    if (name == "fmtp") {
        SonaSdpFormat *f = format(next_word(value));
        // Drops the spaces before the parameters but keeps those inside them. With nothing left,
        // find_first_not_of gives npos and min turns that into the size.
        value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
        if (value.size() >= sizeof(SonaSdpFormat::fmtp)) return false;
        if (f) copy_text(f->fmtp, value);
        return true;
    }
    if (name == "crypto") {
        int32_t tag = 0;
        if (!number(next_word(value), tag, 0, 999999999)) return false;
        const string_view suite_name = next_word(value), key = next_word(value);
        // The sona functions take NUL-terminated text, which a string_view is not, hence the
        // copies. Overlong words fail the line, as a shortened key would be a different key.
        char suite_text[32] = {}, key_text[128] = {};
        if (suite_name.size() >= sizeof suite_text || key.size() >= sizeof key_text) return false;
        copy_text(suite_text, suite_name);
        copy_text(key_text, key);
        // The first line with a suite and key Sona takes wins; others are offers it skips.
        const int32_t suite = sonaSrtpSuiteFromName(suite_text);
        // srtp_suite is set only after the key has been accepted, so a bad key leaves the way open
        // for the next a=crypto line.
        if (sdp.srtp_suite == SONA_SRTP_NONE && suite != SONA_SRTP_NONE &&
            sonaSrtpKeyFromInline(key_text, suite, sdp.srtp_key)) {
            sdp.srtp_suite = suite;
            sdp.crypto_tag = tag;
        }
        return true;
    }
    return true;
}

// Runs after the last line, since codecs can be settled only when the a=rtpmap and a=fmtp lines,
// which come in either order, have all been seen. It checks that o=, s=, t= and an audio m= line
// were present, but not their order.
bool Reader::finish() {
    if (!seen_origin_ || !seen_name_ || !seen_time_ || !seen_audio_) return false;
    if (!sdp.address[0]) {
        if (!session_address_[0]) return false;
        copy_text(sdp.address, session_address_);
        sdp.ip_version = session_ip_;
    }
    if (!media_direction_) sdp.direction = session_direction_;
    for (int32_t i = 0; i < sdp.format_count; ++i) {
        SonaSdpFormat &f = sdp.formats[i];
        if (!f.encoding_name[0]) {
            const auto *s =
                std::find_if(kStaticTypes.begin(), kStaticTypes.end(),
                             [&](const StaticType &t) { return t.payload_type == f.payload_type; });
            // A type such as 97 without a=rtpmap has no known meaning: its codec stays 0, and
            // sonaSdpConfig and sonaSdpApply pass over it.
            if (s == kStaticTypes.end()) continue;
            copy_text(f.encoding_name, s->name);
            // The RTP clock of all five static types here is 8000, even for G722, which samples at
            // 16 kHz.
            f.clock_rate = 8000;
        }
        f.codec = sonaRtpCodecOf(f.encoding_name, f.clock_rate, f.fmtp);
    }
    return true;
}

}  // namespace
}  // namespace sona::rtp

extern "C" int32_t sonaSdpRead(const char *text, int32_t length, SonaSdp *sdp,
                               int32_t *error_line) {
    int32_t ignored = 0;
    int32_t &error = error_line ? *error_line : ignored;
    // Stays 0 when the arguments are bad or finish() fails, so a return of 0 with error 0 means
    // that no single line is to blame. Otherwise it is the line number, counted from 1. In either
    // failure *sdp is left untouched.
    error = 0;
    if (!text || !sdp || length < 0) return 0;
    sona::rtp::Reader reader;
    std::string_view rest(text, static_cast<size_t>(length));
    int32_t number = 0;
    while (!rest.empty()) {
        ++number;
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view l = rest.substr(0, end);
        // The last line may lack its newline; end + 1 would then pass the end of the text.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // Blank lines only at the end.
        if (l.empty() && rest.find_first_not_of("\r\n") == std::string_view::npos) break;
        if (!reader.line(l)) {
            error = number;
            return 0;
        }
    }
    if (!reader.finish()) return 0;
    *sdp = reader.sdp;
    return 1;
}
