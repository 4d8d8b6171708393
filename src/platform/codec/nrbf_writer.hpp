#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/codec/nrbf_types.hpp"

namespace platform::codec {

// One member of a class as its class record declares it.
struct MemberDef {
    std::string name;
    BinaryType type = BinaryType::Object;
    PrimitiveType primitive = PrimitiveType::None;  // Primitive and PrimitiveArray members
    std::string typeName;                           // SystemClass and Class members
    std::int32_t libraryId = 0;                     // Class members

    static MemberDef Primitive(std::string name, PrimitiveType p) {
        return {std::move(name), BinaryType::Primitive, p, {}, 0};
    }
    static MemberDef String(std::string name) {
        return {std::move(name), BinaryType::String, PrimitiveType::None, {}, 0};
    }
};

// A class shape: its name, its library (0: the runtime's own library) and its members.
struct ClassDef {
    std::string name;
    std::int32_t libraryId = 0;
    std::vector<MemberDef> members;
};

// Writes a binary object stream record by record. The caller writes a class object's member
// values right after BeginClass, in the declared order: primitives raw, everything else as a
// value record (string, null, reference or a nested object written inline). Ids come from one
// counter; the root object gets id 1.
class NrbfWriter {
public:
    using ClassHandle = std::uint32_t;

    explicit NrbfWriter(std::string& out) : out_(out) {}

    void Header();
    // Writes a library record; returns its id.
    std::int32_t Library(std::string_view name);
    ClassHandle DefineClass(const ClassDef& def);

    // The first object of a class carries the full class record, later ones point back to it.
    std::int32_t BeginClass(ClassHandle cls);

    void Boolean(bool v) { Put<std::uint8_t>(v ? 1 : 0); }
    void Byte(std::uint8_t v) { Put(v); }
    void Int16(std::int16_t v) { Put(v); }
    void Int32(std::int32_t v) { Put(v); }
    void Int64(std::int64_t v) { Put(v); }
    void UInt16(std::uint16_t v) { Put(v); }
    void UInt32(std::uint32_t v) { Put(v); }
    void UInt64(std::uint64_t v) { Put(v); }
    void Single(float v) { Put(v); }
    void Double(double v) { Put(v); }

    // A string value: written once, referenced afterwards.
    void String(std::string_view s);
    void String(const std::string& s) { String(std::string_view(s)); }
    void String(const char* s) { String(std::string_view(s)); }
    void String(const std::optional<std::string>& s) {
        if (s)
            String(std::string_view(*s));
        else
            Null();
    }
    void Null();
    // A run of nulls inside an array.
    void Nulls(std::int32_t count);
    void Reference(std::int32_t id);

    // Array headers; the elements follow as value records.
    std::int32_t BeginStringArray(std::int32_t length);
    // A single-dimension array of `elementType` in the general array record.
    std::int32_t BeginBinaryArray(std::int32_t length, BinaryType elementType,
                                  std::string_view typeName = {}, std::int32_t libraryId = 0,
                                  PrimitiveType primitive = PrimitiveType::None);
    // A whole primitive array: `length` values of a fixed-size type, little-endian.
    std::int32_t PrimitiveArray(PrimitiveType type, std::int32_t length, const void* values);

    void End() { Put<std::uint8_t>(static_cast<std::uint8_t>(RecordType::MessageEnd)); }

private:
    template <typename T>
    void Put(T v) {
        const auto n = out_.size();
        out_.resize(n + sizeof(T));
        std::memcpy(out_.data() + n, &v, sizeof(T));
    }
    void Record(RecordType t) { out_.push_back(static_cast<char>(t)); }
    void LengthPrefixed(std::string_view s);
    std::int32_t TakeId();

    struct Class {
        std::string record;  // everything after the object id of the first record
        RecordType type;
        std::int32_t firstId = 0;
    };
    // Strings already written, kept as (offset, size) into the output so that no copy is made;
    // looked up by their bytes.
    struct Written {
        std::uint32_t offset, size;
    };
    struct Hash {
        using is_transparent = void;
        const std::string* out;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
        std::size_t operator()(Written w) const { return (*this)(View(w)); }
        std::string_view View(Written w) const { return {out->data() + w.offset, w.size}; }
    };
    struct Equal {
        using is_transparent = void;
        const std::string* out;
        std::string_view View(Written w) const { return {out->data() + w.offset, w.size}; }
        bool operator()(Written a, Written b) const { return View(a) == View(b); }
        bool operator()(std::string_view a, Written b) const { return a == View(b); }
        bool operator()(Written a, std::string_view b) const { return View(a) == b; }
    };

    std::string& out_;
    std::int32_t nextId_ = 2;  // 1 is kept for the root, the first object written
    bool rootTaken_ = false;
    std::vector<Class> classes_;
    std::unordered_map<Written, std::int32_t, Hash, Equal> strings_{64, Hash{&out_}, Equal{&out_}};
};

}  // namespace platform::codec
