/*
 * Compresses and inflates raw DEFLATE data through zlib, appending the result to a caller's
 * string. The compressor's writing and finishing share one loop and differ in the flush mode they
 * pass; finishing must come last, since zlib may hold output back until then. The inflating side
 * keeps running totals of bytes consumed and produced, which serve the output limit and the
 * offsets in error messages. The one-call functions at the end drive these classes over a whole
 * buffer.
 */
#include "platform/codec/deflate.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <zlib.h>

namespace platform::codec {

namespace {
constexpr std::size_t kChunk = 256 * 1024;
constexpr int kRawWindowBits = -15;  // negative: raw stream, no header or trailer
// zlib counts input in a uInt, which a size_t length can exceed, so larger inputs are handed over
// in pieces of at most 1 GiB.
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
    // Set once initialisation succeeded; the destructor ends the stream only then, and the working
    // methods return early without it.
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
    // The body runs once even for empty input, which is how Finish, passing no bytes, gets its
    // closing deflate call.
    do {
        const std::size_t feed = std::min<std::size_t>(in.size(), kMaxFeed);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(feed);
        // The caller's flush mode goes with the last piece alone: 3 GiB passed with Z_FINISH
        // become two pieces of 1 GiB with Z_NO_FLUSH and a third with Z_FINISH.
        const int f = feed == in.size() ? flush : Z_NO_FLUSH;
        // Output room sized to what this piece can take, so small saves stay small.
        const std::size_t chunk =
            std::clamp<std::size_t>(deflateBound(&z, static_cast<uLong>(feed)), 4096, kChunk);
        int code;
        // A full buffer means zlib may hold more output, so the call repeats until some room is
        // left over; by then the piece is used up. A repeat can find nothing to do and give
        // Z_BUF_ERROR, which is no failure here.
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

std::size_t Inflater::Fill(std::string_view& in, char* out, std::size_t room) {
    if (!s_->ok || !error_.empty()) return 0;
    z_stream& z = s_->z;
    std::size_t written = 0;
    // Called with no input too: zlib may hold output it had no room for.
    while (written < room && !finished_) {
        // Reached with room left and the stream not ended. With a limit of 100 and more room than
        // that, inflate makes 100 bytes, the loop comes round and the error is set unless the
        // stream ended there.
        if (produced_ >= maxOutput_) {
            error_ = "inflated data larger than " + std::to_string(maxOutput_) + " bytes";
            errorOffset_ = consumed_;
            break;
        }
        const std::size_t feed = std::min<std::size_t>(in.size(), kMaxFeed);
        const std::size_t want =
            std::min({room - written, maxOutput_ - produced_, std::size_t{UINT_MAX}});
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(feed);
        z.next_out = reinterpret_cast<Bytef*>(out + written);
        z.avail_out = static_cast<uInt>(want);
        const int code = inflate(&z, Z_NO_FLUSH);
        // Both counts come from what zlib left over and are added up before the code is examined,
        // so errorOffset_ includes the bytes used by the failing call.
        const std::size_t used = feed - z.avail_in, made = want - z.avail_out;
        in.remove_prefix(used);
        consumed_ += used;
        produced_ += made;
        written += made;
        if (code == Z_STREAM_END) {
            finished_ = true;
        } else if (code == Z_BUF_ERROR || (code == Z_OK && used == 0 && made == 0)) {
            break;  // needs more input
        } else if (code != Z_OK) {
            error_ = ZlibMessage(z, code);
            errorOffset_ = consumed_;
            break;
        }
    }
    return written;
}

bool Inflater::Write(std::string_view in, std::string& out) {
    if (!s_->ok) return false;
    while (error_.empty() && !finished_) {
        const std::size_t had = out.size();
        // Double the capacity when nearly full (room past the limit lets Fill report an output
        // that is too large), but hand Fill one chunk at a time: sizing the string to its whole
        // capacity would touch memory the stream may never fill.
        if (out.capacity() - had < kChunk / 4) {
            // The subtraction keeps the sum from wrapping when the limit is close to SIZE_MAX.
            const std::size_t cap = std::min(maxOutput_, SIZE_MAX - kChunk) + kChunk;
            out.reserve(std::min(cap, std::max(2 * out.capacity(), had + kChunk)));
        }
        out.resize(std::min(out.capacity(), had + kChunk));
        const std::size_t n = Fill(in, out.data() + had, out.size() - had);
        out.resize(had + n);
        if (n == 0) break;
    }
    return error_.empty();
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
    if (!inf.Write(in, out)) {
        if (error)
            *error = "at byte " + std::to_string(inf.errorOffset()) +
                     " of the compressed data: " + inf.error();
        return false;
    }
    // Running out of input is no error for Write, as more could follow; here the whole input was
    // given, so an unfinished stream is truncated.
    if (!inf.finished()) {
        if (error)
            *error = "at byte " + std::to_string(in.size()) +
                     " of the compressed data: the stream is truncated";
        return false;
    }
    // consumed() stops at the end of the stream: 100 bytes holding a stream of 90 leave 10 unread
    // and fail at byte 90.
    if (inf.consumed() != in.size()) {
        if (error)
            *error = "at byte " + std::to_string(inf.consumed()) +
                     " of the compressed data: bytes follow the end of the stream";
        return false;
    }
    return true;
}

}  // namespace platform::codec
