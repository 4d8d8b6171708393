#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/codec/nrbf_reader.hpp"

namespace platform::codec {

// Maps a stream laid out the way our writer lays it out (depth first, every object inline
// where it is used, members in declared order, strings referenced only backwards) straight
// onto records, without building a Graph. It offers the same reads as GraphDecoder. On
// anything else it gives up (ok() false) and the caller reads the stream through Graph, which
// accepts every form the format allows and reports faults; giving up is not an error.
//
// The stream is either one buffer or read in pieces from a source (an inflater, say), so a
// load never holds the whole stream in memory; only the strings that later records may refer
// back to are kept.
class StreamDecoder {
public:
    // Writes up to `room` further bytes of the stream to `out`; 0 at its end.
    using Source = std::function<std::size_t(char* out, std::size_t room)>;

    // A class object being read: its class and the next member to read.
    struct Obj {
        std::uint32_t cls = 0;
        std::uint32_t next = 0;
    };

    StreamDecoder(std::string_view bytes, const Schema& schema);
    // `sizeHint`: about how long the stream may be, to size the read window.
    StreamDecoder(Source source, const Schema& schema, std::size_t sizeHint);

    bool ok() const { return ok_; }
    // Every byte of the stream read (the source has no more).
    bool AtEnd();
    // Reads up to the root object, which must be of `className`.
    bool Root(std::string_view className, Obj& root);
    // All members of the root read, then the end of the message.
    bool Finish(const Obj& root);

    // Into a field in place: a null string reads as "" into a plain one.
    void String(Obj& o, std::string_view member, std::string& out);
    void String(Obj& o, std::string_view member, std::optional<std::string>& out);
    std::int32_t Int32(Obj& o, std::string_view member);
    bool Boolean(Obj& o, std::string_view member);
    std::int32_t Enum(Obj& o, std::string_view member, std::string_view enumClass);
    // Entries in place, nulls included.
    std::vector<std::optional<std::string>> StringList(Obj& o, std::string_view member);
    // fn(key, value object) gives false to refuse the entry (a key seen twice).
    template <typename Reserve, typename F>
    void StringMap(Obj& o, std::string_view member, std::string_view valueClass, Reserve&& reserve,
                   F&& fn);

private:
    struct MemberInfo {
        std::string name;
        BinaryType type;
        PrimitiveType prim;
        const char* checked = nullptr;
    };
    struct ClassInfo {
        std::string name;
        std::vector<MemberInfo> members;
        std::uint32_t count = 0;  // members.size(), read on every member
        bool isMap = false, isPair = false;
        const char* matched = nullptr;
    };

    bool GiveUp() { return ok_ = false; }
    // Counts bytes handed out or built (copies of shared strings, empty list entries) against a
    // budget of a few times the stream read so far.
    bool Charge(std::size_t bytes);
    // At least n unread bytes, read from the source when it has them.
    bool Need(std::size_t n) { return size_ - pos_ >= n || Refill(n) || GiveUp(); }
    bool Refill(std::size_t n);
    bool U8(std::uint8_t& v);
    bool I32(std::int32_t& v);
    bool Lps(std::string_view& s);
    bool Skip(std::size_t n);
    bool TypeInfo(BinaryType t, PrimitiveType& p);
    bool Library();
    bool NewId(std::int32_t id, std::uint32_t entry);
    // The next record kind, past any library records.
    bool Record(std::uint8_t& t);
    const MemberInfo* Next(Obj& o, std::string_view member);
    bool Done(const Obj& o) const { return o.next == classes_[o.cls].count; }
    bool Primitive(Obj& o, std::string_view member, PrimitiveType p, std::uint64_t& bits);
    // A class record (full or pointing back) whose class name passes `match`.
    template <typename Match>
    bool BeginClass(Match&& match, Obj& o, std::int32_t* idOut = nullptr);
    bool BeginClassNamed(std::string_view className, Obj& o, std::int32_t* idOut = nullptr);
    // The next string value or null; `s` is valid until the next read.
    bool StringValue(std::string_view& s, bool& null, bool inArray, std::int64_t& run);
    bool StringMember(Obj& o, std::string_view member, std::string_view& s, bool& null);
    bool BeginPairs(Obj& map, std::int32_t& length);
    // One key/value pair up to its value object, left open for the caller to read.
    bool Pair(std::string_view valueClass, std::string& key, Obj& value);

    const Schema& schema_;
    Source source_;    // empty for a stream given whole
    std::string buf_;  // the window read from the source
    std::size_t window_ = 0;
    const char* data_;  // the bytes at hand: [pos_, size_) are unread
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t before_ = 0;  // bytes of the stream before data_
    std::size_t copied_ = 0;  // string bytes handed out, against the copy budget
    bool ok_ = true;
    std::int32_t rootId_ = 0;
    std::vector<ClassInfo> classes_;
    std::unordered_map<std::int32_t, std::string> libraries_;
    // Every string record's text (offset and size in strings_), for later references to it.
    std::string strings_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
    // Per object id: 0 unseen, 1 an object, 2 the comparer, 3 + n the object that defined
    // class n, from 2^31 on string n.
    std::vector<std::uint32_t> ids_;
};

template <typename Reserve, typename F>
void StreamDecoder::StringMap(Obj& o, std::string_view member, std::string_view valueClass,
                              Reserve&& reserve, F&& fn) {
    if (!ok_ || !Next(o, member)) return;
    Obj map;
    std::int32_t length = 0;
    if (!BeginPairs(map, length)) return;
    // Each pair takes nine bytes at least: no room is made for more than the bytes at hand.
    reserve(std::min(static_cast<std::size_t>(length), (size_ - pos_) / 9));
    std::string key;
    for (std::int32_t i = 0; i < length && ok_; ++i) {
        Obj value;
        if (!Pair(valueClass, key, value)) return;
        if (!fn(key, value)) GiveUp();
        if (ok_ && !Done(value)) GiveUp();
    }
    if (ok_ && !Done(map)) GiveUp();
}

}  // namespace platform::codec
