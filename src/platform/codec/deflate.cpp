#include "platform/codec/deflate.hpp"

#include <algorithm>
#include <climits>

#include <zlib.h>

namespace platform::codec {

namespace {
constexpr std::size_t kChunk = 256 * 1024;
constexpr int kRawWindowBits = -15;  // negative: raw stream, no header or trailer
constexpr uInt kMaxFeed = 1u << 30;

std::string ZlibMessage(const z_stream& z, int code) {
    if (z.msg) return z.msg;
    switch (code) {
        case Z_MEM_ERROR:
            return "out of memory";
        case Z_BUF_ERROR:
            return "the stream is truncated";
        case Z_DATA_ERROR:
            return "damaged data";
        default:
            return "zlib error " + std::to_string(code);
    }
}
}  // namespace

struct Deflater::State {
    z_stream z{};
    bool ok = false;
};

Deflater::Deflater(int level) : s_(std::make_unique<State>()) {
    s_->ok = deflateInit2(&s_->z, level, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!s_->ok) error_ = "cannot start the compressor";
}

Deflater::~Deflater() {
    if (s_->ok) deflateEnd(&s_->z);
}

bool Deflater::Run(std::string_view in, std::string& out, int flush) {
    if (!s_->ok) return false;
    z_stream& z = s_->z;
    do {
        const std::size_t feed = std::min<std::size_t>(in.size(), kMaxFeed);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(feed);
        const int f = feed == in.size() ? flush : Z_NO_FLUSH;
        // Output room sized to what this piece can take, so small saves stay small.
        const std::size_t chunk =
            std::clamp<std::size_t>(deflateBound(&z, static_cast<uLong>(feed)), 4096, kChunk);
        int code;
        do {
            const std::size_t had = out.size();
            out.resize(had + chunk);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
            z.avail_out = static_cast<uInt>(chunk);
            code = deflate(&z, f);
            out.resize(had + chunk - z.avail_out);
            if (code == Z_STREAM_ERROR) {
                error_ = ZlibMessage(z, code);
                return false;
            }
        } while (z.avail_out == 0);
        in.remove_prefix(feed);
        if (f == Z_FINISH && code != Z_STREAM_END) {
            error_ = ZlibMessage(z, code);
            return false;
        }
    } while (!in.empty());
    return true;
}

bool Deflater::Write(std::string_view in, std::string& out) {
    return Run(in, out, Z_NO_FLUSH);
}
bool Deflater::Finish(std::string& out) {
    return Run({}, out, Z_FINISH);
}

struct Inflater::State {
    z_stream z{};
    bool ok = false;
};

Inflater::Inflater(std::size_t maxOutput) : s_(std::make_unique<State>()), maxOutput_(maxOutput) {
    s_->ok = inflateInit2(&s_->z, kRawWindowBits) == Z_OK;
    if (!s_->ok) error_ = "cannot start the decompressor";
}

Inflater::~Inflater() {
    if (s_->ok) inflateEnd(&s_->z);
}

bool Inflater::Write(std::string_view in, std::string& out) {
    if (!s_->ok || !error_.empty()) return false;
    z_stream& z = s_->z;
    while (!in.empty() && !finished_) {
        const std::size_t feed = std::min<std::size_t>(in.size(), kMaxFeed);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(feed);
        while (z.avail_in > 0 && !finished_) {
            const std::size_t had = out.size();
            if (had >= maxOutput_) {
                error_ = "inflated data larger than " + std::to_string(maxOutput_) + " bytes";
                errorOffset_ = consumed_ + (feed - z.avail_in);
                return false;
            }
            // Fill the capacity there is; double it when full, never past the limit.
            if (out.capacity() - had < kChunk / 4)
                out.reserve(std::min(maxOutput_, std::max(2 * out.capacity(), had + kChunk)));
            const std::size_t room = std::min(out.capacity() - had, maxOutput_ - had);
            out.resize(had + room);
            z.next_out = reinterpret_cast<Bytef*>(out.data() + had);
            z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
            const uInt before = z.avail_out;
            const int code = inflate(&z, Z_NO_FLUSH);
            out.resize(had + (before - z.avail_out));
            if (code == Z_STREAM_END) {
                finished_ = true;
            } else if (code != Z_OK && !(code == Z_BUF_ERROR && z.avail_in == 0)) {
                error_ = ZlibMessage(z, code);
                errorOffset_ = consumed_ + (feed - z.avail_in);
                return false;
            }
        }
        consumed_ += feed - z.avail_in;
        in.remove_prefix(feed - z.avail_in);
        if (finished_) break;
    }
    return true;
}

bool Deflate(std::string_view in, std::string& out, std::string* error, int level) {
    Deflater d(level);
    out.reserve(out.size() + in.size() / 4 + 64);
    // Fed in slices so the input is streamed as it would be from a file.
    while (!in.empty()) {
        const auto piece = in.substr(0, 4 * kChunk);
        if (!d.Write(piece, out)) {
            if (error) *error = d.error();
            return false;
        }
        in.remove_prefix(piece.size());
    }
    if (!d.Finish(out)) {
        if (error) *error = d.error();
        return false;
    }
    return true;
}

bool Inflate(std::string_view in, std::string& out, std::size_t maxOutput, std::string* error) {
    Inflater inf(maxOutput);
    out.reserve(out.size() + std::min(maxOutput, in.size() * 8 + kChunk));
    if (!inf.Write(in, out)) {
        if (error)
            *error = "at byte " + std::to_string(inf.errorOffset()) +
                     " of the compressed data: " + inf.error();
        return false;
    }
    if (!inf.finished()) {
        if (error)
            *error = "at byte " + std::to_string(in.size()) +
                     " of the compressed data: the stream is truncated";
        return false;
    }
    if (inf.consumed() != in.size()) {
        if (error)
            *error = "at byte " + std::to_string(inf.consumed()) +
                     " of the compressed data: bytes follow the end of the stream";
        return false;
    }
    return true;
}

}  // namespace platform::codec
