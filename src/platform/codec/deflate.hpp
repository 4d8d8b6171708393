#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform::codec {

// Raw DEFLATE (RFC 1951: no zlib or gzip header or trailer), fed in pieces.
class Deflater {
public:
    explicit Deflater(int level = -1);  // -1: zlib's default level
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `in` and appends what is ready to `out`; false with `error()` on failure.
    bool Write(std::string_view in, std::string& out);
    // Ends the stream, appending the rest to `out`.
    bool Finish(std::string& out);
    const std::string& error() const { return error_; }

private:
    bool Run(std::string_view in, std::string& out, int flush);
    struct State;
    std::unique_ptr<State> s_;
    std::string error_;
};

// Inflates a raw DEFLATE stream piece by piece, refusing output past `maxOutput` bytes.
class Inflater {
public:
    explicit Inflater(std::size_t maxOutput);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends the inflated bytes of `in` to `out`. false on a damaged stream (see error() and
    // errorOffset(), the offset in the compressed input) or when the output grows too large.
    bool Write(std::string_view in, std::string& out);
    // Inflates from `in` into out[0, room) until that is full, the input is used up or the
    // stream ends; removes what it used from `in` and returns the bytes written. Check
    // error() when it writes less than `room`.
    std::size_t Fill(std::string_view& in, char* out, std::size_t room);
    bool finished() const { return finished_; }
    std::size_t consumed() const { return consumed_; }
    const std::string& error() const { return error_; }
    std::size_t errorOffset() const { return errorOffset_; }

private:
    struct State;
    std::unique_ptr<State> s_;
    std::size_t maxOutput_;
    std::size_t consumed_ = 0;
    std::size_t produced_ = 0;
    bool finished_ = false;
    std::string error_;
    std::size_t errorOffset_ = 0;
};

// One-call forms. Inflate fails on a stream that is damaged, truncated or followed by other
// bytes, with `error` naming the byte offset in the compressed input.
bool Deflate(std::string_view in, std::string& out, std::string* error = nullptr, int level = -1);
bool Inflate(std::string_view in, std::string& out, std::size_t maxOutput,
             std::string* error = nullptr);

}  // namespace platform::codec
