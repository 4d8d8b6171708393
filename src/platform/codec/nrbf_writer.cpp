/*
 * Appends the records of a binary object stream to a string the caller owns. The header comes
 * first, then libraries and class shapes, then the root object, since the first object, string or
 * array begun takes id 1 through TakeId. DefineClass only serialises a shape into a buffer and
 * emits nothing; BeginClass copies that buffer into the stream for the first object and writes a
 * short back reference for later ones. Member values and array elements are not checked against
 * the declared shape, so the caller has to supply them in the right order and number.
 */
#include "platform/codec/nrbf_writer.hpp"

#include <cstdint>

namespace platform::codec {

namespace {
// The stream header: root id 1, header id -1, format version 1.0.
constexpr unsigned char kHeader[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Writes the length in groups of seven bits, lowest group first, with the top bit set on each byte
// that has a successor. A length of 300 gives 0xAC (44 plus the top bit) and then 0x02.
void AppendLengthPrefixed(std::string& out, std::string_view s) {
    auto n = static_cast<std::uint32_t>(s.size());
    while (n >= 0x80) {
        out.push_back(static_cast<char>((n & 0x7F) | 0x80));
        n >>= 7;
    }
    out.push_back(static_cast<char>(n));
    out.append(s);
}

// Copies the integer in the host's byte order, so the output is little-endian only on a
// little-endian host.
void AppendInt32(std::string& out, std::int32_t v) {
    char b[4];
    std::memcpy(b, &v, 4);
    out.append(b, 4);
}
}  // namespace

void NrbfWriter::Header() {
    out_.append(reinterpret_cast<const char*>(kHeader), sizeof(kHeader));
}

// Hands id 1 to the first caller and counts up from 2 afterwards; an id is never 0, which lets
// BeginClass use 0 for "not written yet".
std::int32_t NrbfWriter::TakeId() {
    if (!rootTaken_) {
        rootTaken_ = true;
        return 1;
    }
    return nextId_++;
}

void NrbfWriter::LengthPrefixed(std::string_view s) {
    AppendLengthPrefixed(out_, s);
}

// Draws from nextId_ directly rather than through TakeId, so a library written before the root
// does not use up id 1.
std::int32_t NrbfWriter::Library(std::string_view name) {
    const std::int32_t id = nextId_++;
    Record(RecordType::BinaryLibrary);
    Put(id);
    LengthPrefixed(name);
    return id;
}

NrbfWriter::ClassHandle NrbfWriter::DefineClass(const ClassDef& def) {
    Class c;
    c.type = def.libraryId == 0 ? RecordType::SystemClassWithMembersAndTypes
                                : RecordType::ClassWithMembersAndTypes;
    std::string& r = c.record;
    AppendLengthPrefixed(r, def.name);
    AppendInt32(r, static_cast<std::int32_t>(def.members.size()));
    // The record holds all names, then all type bytes, then the extra type details, hence three
    // passes over the same members.
    for (const auto& m : def.members) AppendLengthPrefixed(r, m.name);
    for (const auto& m : def.members) r.push_back(static_cast<char>(m.type));
    for (const auto& m : def.members) {
        switch (m.type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                r.push_back(static_cast<char>(m.primitive));
                break;
            case BinaryType::SystemClass:
                AppendLengthPrefixed(r, m.typeName);
                break;
            case BinaryType::Class:
                AppendLengthPrefixed(r, m.typeName);
                AppendInt32(r, m.libraryId);
                break;
            default:
                break;
        }
    }
    if (def.libraryId != 0) AppendInt32(r, def.libraryId);
    classes_.push_back(std::move(c));
    return static_cast<ClassHandle>(classes_.size() - 1);
}

std::int32_t NrbfWriter::BeginClass(ClassHandle cls) {
    Class& c = classes_[cls];
    const std::int32_t id = TakeId();
    // A later object names the first object of its class, whose record holds the shape; it does
    // not name the previous object.
    if (c.firstId != 0) {
        Record(RecordType::ClassWithId);
        Put(id);
        Put(c.firstId);
        return id;
    }
    c.firstId = id;
    Record(c.type);
    Put(id);
    out_.append(c.record);
    return id;
}

// Looks the text up by its bytes among the strings already in out_. The table stores offsets, not
// pointers, so it survives a reallocation of out_, but bytes already written must stay unchanged
// while the writer is in use.
void NrbfWriter::String(std::string_view s) {
    if (auto it = strings_.find(s); it != strings_.end()) {
        Reference(it->second);
        return;
    }
    const std::int32_t id = TakeId();
    Record(RecordType::BinaryObjectString);
    Put(id);
    LengthPrefixed(s);
    // Streams past 4 GiB are not ours to write; their later strings are just not shared.
    const std::size_t offset = out_.size() - s.size();
    if (out_.size() <= UINT32_MAX)
        strings_.emplace(
            Written{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(s.size())}, id);
}

void NrbfWriter::Null() {
    Record(RecordType::ObjectNull);
}

// Picks the shortest record for the run: 1 takes the plain null, 2 to 255 a one-byte count, and
// 256 or more a four-byte count. Zero or a negative count writes nothing.
void NrbfWriter::Nulls(std::int32_t count) {
    if (count <= 0) return;
    if (count == 1) {
        Null();
    } else if (count < 256) {
        Record(RecordType::ObjectNullMultiple256);
        Put(static_cast<std::uint8_t>(count));
    } else {
        Record(RecordType::ObjectNullMultiple);
        Put(count);
    }
}

void NrbfWriter::Reference(std::int32_t id) {
    Record(RecordType::MemberReference);
    Put(id);
}

// The caller owes exactly `length` elements after this header; a run written by Nulls(5) counts as
// five of them.
std::int32_t NrbfWriter::BeginStringArray(std::int32_t length) {
    const std::int32_t id = TakeId();
    Record(RecordType::ArraySingleString);
    Put(id);
    Put(length);
    return id;
}

std::int32_t NrbfWriter::BeginBinaryArray(std::int32_t length, BinaryType elementType,
                                          std::string_view typeName, std::int32_t libraryId,
                                          PrimitiveType primitive) {
    const std::int32_t id = TakeId();
    Record(RecordType::BinaryArray);
    Put(id);
    Put(static_cast<std::uint8_t>(BinaryArrayType::Single));
    // One dimension, so a single length follows.
    Put<std::int32_t>(1);
    Put(length);
    Put(static_cast<std::uint8_t>(elementType));
    switch (elementType) {
        case BinaryType::Primitive:
        case BinaryType::PrimitiveArray:
            Put(static_cast<std::uint8_t>(primitive));
            break;
        case BinaryType::SystemClass:
            LengthPrefixed(typeName);
            break;
        case BinaryType::Class:
            LengthPrefixed(typeName);
            Put(libraryId);
            break;
        default:
            break;
    }
    return id;
}

std::int32_t NrbfWriter::PrimitiveArray(PrimitiveType type, std::int32_t length,
                                        const void* values) {
    const std::int32_t id = TakeId();
    Record(RecordType::ArraySinglePrimitive);
    Put(id);
    Put(length);
    // The element type stands once in front of the values, which then follow raw with no record
    // kind of their own; `values` must hold `length` of them.
    Put(static_cast<std::uint8_t>(type));
    out_.append(static_cast<const char*>(values),
                PrimitiveSize(type) * static_cast<std::size_t>(length < 0 ? 0 : length));
    return id;
}

}  // namespace platform::codec
