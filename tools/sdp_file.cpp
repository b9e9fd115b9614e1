#include "sdp_file.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>

#include "tool_error.hpp"

namespace sona::tool {
namespace {

constexpr size_t kMaxSdpBytes = 64 * 1024;

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < s.size()) {
        const size_t start = s.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(s.find(' ', start), s.size());
        out.push_back(s.substr(start, end - start));
        at = end;
    }
    return out;
}

template <typename Int>
std::optional<Int> number(std::string_view s, Int low, Int high) {
    Int v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < low || v > high) return std::nullopt;
    return v;
}

class SdpReader {
public:
    explicit SdpReader(std::string path) : path_(std::move(path)) {}

    SessionDescription read() {
        std::ifstream in(path_, std::ios::binary);
        if (!in) throw input_error(path_, "cannot open the SDP file");
        std::string text(kMaxSdpBytes + 1, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
        if (text.size() > kMaxSdpBytes) throw input_error(path_, "longer than an SDP file can be");
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            ++line_number_;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            if (line.size() < 2 || line[1] != '=') fail("not a type=value line");
            take(line[0], std::string_view(line).substr(2));
        }
        if (!seen_version_) fail("no v=0 line");
        if (!in_audio_ && !done_audio_) fail("no m=audio line");
        if (d_.address.empty()) fail("no c= line with the stream's address");
        return d_;
    }

private:
    [[noreturn]] void fail(const std::string &what) const {
        throw input_error(path_, "line " + std::to_string(line_number_) + ": " + what);
    }

    SdpFormat &format(int32_t pt) {
        const auto it = std::ranges::find(d_.formats, pt, &SdpFormat::payload_type);
        if (it == d_.formats.end())
            fail("payload type " + std::to_string(pt) + " is not on the m= line");
        return *it;
    }

    void take(char type, std::string_view value) {
        if (line_number_ == 1 && (type != 'v' || value != "0")) fail("an SDP file starts with v=0");
        if (type == 'v') {
            seen_version_ = true;
        } else if (type == 'm') {
            if (in_audio_) done_audio_ = true;
            in_audio_ = false;
            if (done_audio_) return;  // streams after the first audio one are not read
            media(value);
        } else if (type == 'c') {
            // A media-level address overrides the session's.
            if (!done_audio_ && (in_audio_ || d_.address.empty())) connection(value);
        } else if (type == 'a' && in_audio_) {
            attribute(value);
        }
    }

    void media(std::string_view value) {
        const auto w = words(value);
        if (w.empty() || w[0] != "audio") return;
        if (w.size() < 4) fail("an m= line needs a port, a protocol and formats");
        const auto port = number<uint16_t>(w[1].substr(0, w[1].find('/')), 1, 65535);
        if (!port) fail("not a port: " + std::string(w[1]));
        if (w[2] != "RTP/AVP" && w[2] != "RTP/SAVP" && w[2] != "RTP/AVPF" && w[2] != "RTP/SAVPF")
            fail("not an RTP stream: " + std::string(w[2]));
        d_.port = *port;
        for (size_t i = 3; i < w.size(); ++i) {
            const auto pt = number<int32_t>(w[i], 0, 127);
            if (!pt) fail("not a payload type: " + std::string(w[i]));
            d_.formats.push_back({*pt, "", 8000, 1, ""});
        }
        in_audio_ = true;
    }

    void connection(std::string_view value) {
        const auto w = words(value);
        if (w.size() != 3 || w[0] != "IN" || (w[1] != "IP4" && w[1] != "IP6"))
            fail("a c= line is IN IP4 or IN IP6 and an address");
        d_.ipv6 = w[1] == "IP6";
        d_.address = std::string(w[2].substr(0, w[2].find('/')));
    }

    void attribute(std::string_view value) {
        const size_t colon = value.find(':');
        const std::string_view name = value.substr(0, colon);
        const std::string_view rest =
            colon == std::string_view::npos ? "" : value.substr(colon + 1);
        const auto w = words(rest);
        if (name == "rtpmap") {
            if (w.size() != 2) fail("a=rtpmap is a payload type and NAME/RATE[/CHANNELS]");
            const auto pt = number<int32_t>(w[0], 0, 127);
            if (!pt) fail("not a payload type: " + std::string(w[0]));
            SdpFormat &f = format(*pt);
            const auto parts = split(w[1]);
            std::optional<int32_t> rate, channels = 1;
            if (parts.size() >= 2) rate = number<int32_t>(parts[1], 1, 1000000);
            if (parts.size() == 3) channels = number<int32_t>(parts[2], 1, 255);
            if (parts.size() < 2 || parts.size() > 3 || !rate || !channels)
                fail("a=rtpmap's encoding is NAME/RATE[/CHANNELS]");
            f.encoding_name = std::string(parts[0]);
            f.clock_rate = *rate;
            f.channels = *channels;
        } else if (name == "fmtp") {
            const size_t space = rest.find(' ');
            const auto pt = number<int32_t>(rest.substr(0, space), 0, 127);
            if (!pt || space == std::string_view::npos)
                fail("a=fmtp is a payload type and parameters");
            format(*pt).fmtp = std::string(rest.substr(space + 1));
        } else if (name == "ptime") {
            d_.ptime = number<int32_t>(rest, 1, 10000);
            if (!d_.ptime) fail("not a packet time: " + std::string(rest));
        } else if (name == "crypto") {
            if (w.size() < 3) fail("a=crypto is a tag, a suite and a key");
            if (!d_.crypto) d_.crypto = SdpCrypto{std::string(w[1]), std::string(w[2])};
        } else if (name == "rtcp-mux") {
            d_.rtcp_mux = true;
        } else if (name == "rtcp") {
            d_.rtcp_port = w.empty() ? std::nullopt : number<uint16_t>(w[0], 1, 65535);
            if (!d_.rtcp_port) fail("a=rtcp names a port");
        }
    }

    static std::vector<std::string_view> split(std::string_view s) {
        std::vector<std::string_view> out;
        for (size_t at = 0;;) {
            const size_t slash = s.find('/', at);
            out.push_back(s.substr(at, slash - at));
            if (slash == std::string_view::npos) return out;
            at = slash + 1;
        }
    }

    std::string path_;
    SessionDescription d_;
    int line_number_ = 0;
    bool seen_version_ = false, in_audio_ = false, done_audio_ = false;
};

}  // namespace

std::string sdp_text(const SessionDescription &d) {
    const std::string family = d.ipv6 ? "IP6" : "IP4";
    std::string s = "v=0\r\n";
    s += "o=- " + std::to_string(std::random_device()() & 0x7FFFFFFF) + " 1 IN " + family + " " +
         d.address + "\r\n";
    s += "s=sona\r\n";
    s += "c=IN " + family + " " + d.address + "\r\n";
    s += "t=0 0\r\n";
    s += "m=audio " + std::to_string(d.port) + (d.crypto ? " RTP/SAVP" : " RTP/AVP");
    for (const SdpFormat &f : d.formats) s += " " + std::to_string(f.payload_type);
    s += "\r\n";
    for (const SdpFormat &f : d.formats) {
        const std::string pt = std::to_string(f.payload_type);
        s += "a=rtpmap:" + pt + " " + f.encoding_name + "/" + std::to_string(f.clock_rate) +
             (f.channels != 1 ? "/" + std::to_string(f.channels) : "") + "\r\n";
        if (!f.fmtp.empty()) s += "a=fmtp:" + pt + " " + f.fmtp + "\r\n";
    }
    if (d.ptime) s += "a=ptime:" + std::to_string(*d.ptime) + "\r\n";
    if (d.crypto) s += "a=crypto:1 " + d.crypto->suite + " " + d.crypto->inline_key + "\r\n";
    if (d.rtcp_mux) s += "a=rtcp-mux\r\n";
    if (d.rtcp_port) s += "a=rtcp:" + std::to_string(*d.rtcp_port) + "\r\n";
    s += "a=sendrecv\r\n";
    return s;
}

SessionDescription read_sdp(const std::string &path) { return SdpReader(path).read(); }

}  // namespace sona::tool
