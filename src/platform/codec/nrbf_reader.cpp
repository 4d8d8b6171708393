/*
 * Decodes a .NET binary serialization (NRBF) stream into flat tables of objects, values, classes
 * and members that refer to one another by index. Graph::Read clears the tables and runs the
 * Parser, which reads records in a single forward pass, recursing for nested objects and arrays.
 * References keep the stream's object id until the pass ends, when Resolve swaps each id for a
 * table index and finds the root. The Schema decides which record kinds and class names are let
 * through. Node and Value are small handles over the finished tables, so they mean something only
 * after a successful Read and until the next one.
 */
#include "platform/codec/nrbf_reader.hpp"

#include <cstring>
#include <limits>

namespace platform::codec {

// Sets one bit per record kind, from 0 up to and including ArraySingleString, on top of bits
// already set. Accepting a kind here does not make it legal everywhere: ValueRecord still rejects
// a second header or a MessageEnd where a value belongs.
Schema& Schema::AcceptAllRecords() {
    for (unsigned t = 0; t <= static_cast<unsigned>(RecordType::ArraySingleString); ++t)
        records |= 1u << t;
    return *this;
}

namespace {
// Drops ", Version=…", ", Culture=…" and ", PublicKeyToken=…" parts.
std::string StripVersions(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ',') {
            std::size_t j = i + 1;
            while (j < s.size() && s[j] == ' ') ++j;
            // Only the text after the comma and its spaces is tested. When no keyword matches, the
            // comma is copied as it stands and the scan moves on by one character, so assembly
            // names and argument separators survive.
            const auto rest = s.substr(j);
            if (rest.starts_with("Version=") || rest.starts_with("Culture=") ||
                rest.starts_with("PublicKeyToken=")) {
                while (j < s.size() && s[j] != ',' && s[j] != ']') ++j;
                i = j;
                continue;
            }
        }
        out.push_back(s[i++]);
    }
    return out;
}
}  // namespace

bool SameTypeName(std::string_view a, std::string_view b) {
    // The plain comparison comes first because it needs no allocation; the stripped copies are
    // built only when the names differ.
    return a == b || StripVersions(a) == StripVersions(b);
}

// Tells whether the schema lists a class under this name and library. An exact name is tried
// first, then the name with version parts removed, and the library must match in both passes.
bool Schema::Declares(std::string_view name, std::string_view library) const {
    const auto simple = [](std::string_view l) {
        const auto comma = l.find(',');
        return comma == std::string_view::npos ? l : l.substr(0, comma);
    };
    // A schema class without a library matches only a class read without one, which is what the
    // system class records give. A class of the same name that comes from a named library is
    // therefore not taken for it.
    const auto libraryMatches = [&](const Class& c) {
        return c.library.empty() ? library.empty()
                                 : !library.empty() && simple(c.library) == simple(library);
    };
    for (const auto& c : classes)
        if (c.name == name && libraryMatches(c)) return true;
    // Other versions of the same libraries inside generic arguments.
    const std::string stripped = StripVersions(name);
    for (const auto& c : classes)
        if (StripVersions(c.name) == stripped && libraryMatches(c)) return true;
    return false;
}

std::string ReadResult::Describe() const {
    if (ok) return "ok";
    return "at byte " + std::to_string(offset) + ": " + message;
}

namespace {
constexpr std::uint32_t kMaxRank = 32;
constexpr std::size_t kArrayRoom = 4096;
constexpr std::size_t kTableRoom = std::size_t{1} << 20;  // entries

const char* RecordName(unsigned t) {
    static const char* const names[] = {"SerializedStreamHeader",
                                        "ClassWithId",
                                        "SystemClassWithMembers",
                                        "ClassWithMembers",
                                        "SystemClassWithMembersAndTypes",
                                        "ClassWithMembersAndTypes",
                                        "BinaryObjectString",
                                        "BinaryArray",
                                        "MemberPrimitiveTyped",
                                        "MemberReference",
                                        "ObjectNull",
                                        "MessageEnd",
                                        "BinaryLibrary",
                                        "ObjectNullMultiple256",
                                        "ObjectNullMultiple",
                                        "ArraySinglePrimitive",
                                        "ArraySingleObject",
                                        "ArraySingleString"};
    // The bound is checked because t can be any byte of the stream; ValueRecord also calls this
    // for kinds past the end of the table.
    return t < sizeof(names) / sizeof(names[0]) ? names[t] : "unknown";
}
}  // namespace

// Reads the records into the graph's flat tables; every count is checked against the bytes
// that remain before anything is sized from it.
class Graph::Parser {
public:
    Parser(Graph& g, const Schema& s)
        : g_(g), s_(s), data_(g.bytes_.data()), size_(g.bytes_.size()) {}

    // Reads the header, then top-level records until MessageEnd, then resolves references. Every
    // helper returns false once result_ holds a failure, so each early exit hands back that first
    // failure.
    ReadResult Run() {
        dense_.reserve(std::min<std::size_t>(size_ / 16 + 16, kTableRoom));
        if (!Header()) return result_;
        while (true) {
            // A stream must close with MessageEnd; running out of bytes between two complete
            // records still counts as truncated.
            if (pos_ >= size_) {
                Short(pos_, "the stream ends before its MessageEnd record");
                return result_;
            }
            const auto t = static_cast<unsigned char>(data_[pos_]);
            if (t == static_cast<unsigned>(RecordType::MessageEnd)) {
                ++pos_;
                break;
            }
            // A library record only fills libraries_ and yields no value, so it is handled here
            // rather than through ValueRecord, which would go on to demand a value after it. If
            // the schema does not accept the kind, it falls through and ValueRecord reports it.
            if (t == static_cast<unsigned>(RecordType::BinaryLibrary) &&
                s_.Accepts(RecordType::BinaryLibrary)) {
                ++pos_;
                if (!Library()) return result_;
                continue;
            }
            // These kinds make sense only as a member or an element. ValueRecord would read them
            // as good values, so they have to be stopped before the call.
            if (t == static_cast<unsigned>(RecordType::ObjectNull) ||
                t == static_cast<unsigned>(RecordType::ObjectNullMultiple) ||
                t == static_cast<unsigned>(RecordType::ObjectNullMultiple256) ||
                t == static_cast<unsigned>(RecordType::MemberReference) ||
                t == static_cast<unsigned>(RecordType::MemberPrimitiveTyped)) {
                Fail(pos_,
                     std::string("a ") + RecordName(t) + " record cannot stand at the top level");
                return result_;
            }
            // The value itself is dropped: a top-level record matters through the object it
            // registers, which references and the root id reach later.
            Val v{};
            if (!ValueRecord(0, false, v)) return result_;
        }
        // This has to wait for the end of the stream, since a reference may name an object that is
        // defined further on.
        if (!Resolve()) return result_;
        return result_;
    }

private:
    bool Fail(std::size_t at, std::string message) {
        // Only the first failure is kept. Callers may add a failure of their own while unwinding
        // without hiding the innermost offset and message.
        if (result_.ok) {
            result_.ok = false;
            result_.offset = at;
            result_.message = std::move(message);
        }
        return false;
    }
    // A failure for want of bytes.
    bool Short(std::size_t at, std::string message) {
        // The flag is set before Fail clears ok, so truncated describes the failure that is
        // recorded and not a later one.
        if (result_.ok) result_.truncated = true;
        return Fail(at, std::move(message));
    }
    // Cannot wrap around, because pos_ moves only after a check that the bytes are there and so
    // stays at or below size_.
    std::size_t Remaining() const { return size_ - pos_; }
    // Makes room for n more values, each of which will take a byte at least.
    bool Owe(std::size_t n) {
        // Written with subtractions so that no sum can overflow. With 100 bytes left and 90 values
        // owed, asking for 20 fails because 90 > 80, while asking for 10 passes and brings owed_
        // to 100.
        if (n > Remaining() || owed_ > Remaining() - n) return false;
        owed_ += n;
        return true;
    }
    // Checks for n bytes without moving pos_. Every read goes through it, or through an equivalent
    // length check, before touching data_.
    bool Need(std::size_t n, const char* what) {
        if (Remaining() >= n) return true;
        return Short(pos_, std::string("the stream ends inside ") + what);
    }
    bool U8(std::uint8_t& v, const char* what) {
        if (!Need(1, what)) return false;
        v = static_cast<std::uint8_t>(data_[pos_++]);
        return true;
    }
    bool I32(std::int32_t& v, const char* what) {
        if (!Need(4, what)) return false;
        // memcpy is used because the field may sit at any alignment. The bytes are taken in host
        // order, which agrees with the format on little-endian machines.
        std::memcpy(&v, data_ + pos_, 4);
        pos_ += 4;
        return true;
    }
    // Reads a length or count that must not be negative, which lets callers widen it to an
    // unsigned size. The offset reported is that of the field's first byte.
    bool Count(std::int32_t& v, const char* what) {
        const std::size_t at = pos_;
        if (!I32(v, what)) return false;
        if (v < 0) return Fail(at, std::string("negative ") + what);
        return true;
    }
    // Reads a length in groups of seven bits, lowest group first, then that many bytes. The result
    // is a view into the stream and not a copy. Length bytes 0xAC 0x02 give 0x2C + (2 << 7) = 44 +
    // 256 = 300.
    bool String(std::string_view& out, const char* what) {
        const std::size_t at = pos_;
        std::uint32_t len = 0;
        for (int i = 0;; ++i) {
            std::uint8_t b;
            if (!U8(b, what)) return false;
            // The fifth byte may add only three bits, for bits 28 to 30 of the length. Its
            // continuation bit is refused too, so the loop ends after five bytes at most and the
            // shift stays within 32 bits.
            if (i == 4 && (b & 0xF8) != 0) return Fail(at, std::string("bad length of ") + what);
            len |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
            if (!(b & 0x80)) break;
        }
        if (len > std::numeric_limits<std::int32_t>::max())
            return Fail(at, std::string("bad length of ") + what);
        if (!Need(len, what)) return false;
        out = std::string_view(data_ + pos_, len);
        pos_ += len;
        return true;
    }

    bool Header() {
        std::uint8_t t;
        if (!U8(t, "the stream header")) return false;
        if (t != static_cast<unsigned>(RecordType::SerializedStreamHeader))
            return Fail(0, "the stream does not start with a SerializedStreamHeader record");
        std::int32_t headerId, major, minor;
        // Four integers follow the record byte, so the root id lies at offset 1 and the major
        // version at offset 9, the positions used in failure messages.
        if (!I32(rootId_, "the stream header") || !I32(headerId, "the stream header") ||
            !I32(major, "the stream header") || !I32(minor, "the stream header"))
            return false;
        if (major != 1 || minor != 0)
            return Fail(9, "unsupported format version " + std::to_string(major) + "." +
                               std::to_string(minor));
        return true;
    }

    // Object ids map to object indices: a dense table while ids stay near the object count,
    // a hash map past that.
    bool Register(std::int32_t id, std::size_t at, std::uint32_t index) {
        // Id 0 is refused, which leaves 0 free to mean "no object" in Node::id.
        if (id == 0) return Fail(at, "object id 0");
        // The limit grows with the number of objects read so far: with 10 objects, ids up to 1044
        // use the table. A lone huge id thus cannot force a huge table, and negative ids go to the
        // map.
        if (id > 0 && static_cast<std::size_t>(id) <= 2 * g_.objs_.size() + 1024) {
            if (static_cast<std::size_t>(id) >= dense_.size())
                dense_.resize(std::max<std::size_t>(id + 1, dense_.size() * 2), 0);
            // The map is checked as well because the limit moves: an id that was too large for the
            // table earlier may lie there already, although it would fit the table now.
            if (dense_[id] != 0 || (!sparse_.empty() && sparse_.count(id)))
                return Fail(at, "object id " + std::to_string(id) + " defined twice");
            // Stores index + 1, so that 0 marks a free slot and object 0 can still be told apart
            // from it.
            dense_[id] = index + 1;
            return true;
        }
        if (Lookup(id) >= 0) return Fail(at, "object id " + std::to_string(id) + " defined twice");
        sparse_.emplace(id, index);
        return true;
    }
    // Returns the object's index, or -1 if the id has not been registered. The result is 64 bits
    // wide so that -1 never collides with a 32-bit index.
    std::int64_t Lookup(std::int32_t id) const {
        if (id > 0 && static_cast<std::size_t>(id) < dense_.size() && dense_[id] != 0)
            return dense_[id] - 1;
        const auto it = sparse_.find(id);
        return it == sparse_.end() ? -1 : static_cast<std::int64_t>(it->second);
    }

    bool Library() {
        // The caller has already consumed the record byte, so the record starts one byte back.
        const std::size_t at = pos_ - 1;
        std::int32_t id;
        std::string_view name;
        if (!I32(id, "a BinaryLibrary record") || !String(name, "a library name")) return false;
        if (!libraries_.emplace(id, name).second)
            return Fail(at, "library id " + std::to_string(id) + " defined twice");
        return true;
    }

    // Reads the raw bytes of a primitive whose type is already known. Fixed-size types keep their
    // bytes in bits; Char and Decimal keep the position and length of their text instead.
    bool Primitive(PrimitiveType p, Val& v) {
        v.kind = Value::Kind::Primitive;
        v.prim = p;
        v.offset = static_cast<std::uint32_t>(pos_);
        const std::size_t n = PrimitiveSize(p);
        if (n != 0) {
            if (!Need(n, "a primitive value")) return false;
            // Cleared first because n may be less than 8; the unused bytes of bits would otherwise
            // hold leftovers.
            v.bits = 0;
            std::memcpy(&v.bits, data_ + pos_, n);
            pos_ += n;
            return true;
        }
        if (p == PrimitiveType::Char) {
            std::uint8_t lead;
            if (!U8(lead, "a Char value")) return false;
            // The lead byte of a UTF-8 sequence tells how many bytes follow. A lead of 0xE2 gives
            // more = 2, so the value spans 3 bytes.
            const std::size_t more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            if (!Need(more, "a Char value")) return false;
            pos_ += more;
            // Packs the offset of the text into the upper 32 bits and its length into the lower.
            // This fits because Graph::Read refuses streams whose offsets need more than 32 bits.
            v.bits = (static_cast<std::uint64_t>(v.offset) << 32) | (more + 1);
            return true;
        }
        if (p == PrimitiveType::Decimal) {
            std::string_view s;
            if (!String(s, "a Decimal value")) return false;
            // Same packing as for Char, but the offset is that of the digits, after the length
            // prefix, whereas v.offset stays on the prefix.
            v.bits = (static_cast<std::uint64_t>(s.data() - data_) << 32) | s.size();
            return true;
        }
        return Fail(pos_, "primitive type " + std::to_string(static_cast<int>(p)) +
                              " cannot carry a value");
    }

    // Tested on the raw byte before it is cast, so an unlisted code is reported where it stands in
    // the stream and not when a value of that type is read.
    static bool ValidPrimitive(std::uint8_t p) { return p >= 1 && p <= 16 && p != 4; }

    // One value record: a member value typed other than Primitive, or an array element.
    bool ValueRecord(std::size_t depth, bool inArray, Val& v) {
        while (true) {
            const std::size_t at = pos_;
            std::uint8_t t;
            if (!U8(t, "a record")) return false;
            // The range test comes first, so Accepts and the switch see only known kinds.
            if (t > static_cast<unsigned>(RecordType::ArraySingleString) ||
                !s_.Accepts(static_cast<RecordType>(t)))
                return Fail(at, std::string("record kind ") + std::to_string(t) + " (" +
                                    RecordName(t) + ") is not accepted here");
            // Reset on every turn of the loop, because a library record may come before the value;
            // the offset then belongs to the value's own record.
            v = Val{};
            v.offset = static_cast<std::uint32_t>(at);
            switch (static_cast<RecordType>(t)) {
                case RecordType::BinaryLibrary:
                    if (!Library()) return false;
                    // A library record is no value, so the loop goes on to the record behind it,
                    // which is the one the caller asked for.
                    continue;
                case RecordType::ObjectNull:
                    v.kind = Value::Kind::Null;
                    return true;
                case RecordType::ObjectNullMultiple256:
                case RecordType::ObjectNullMultiple: {
                    // A member fills exactly one slot, so a run of nulls would have nowhere to go.
                    // Only the Array loop can count it.
                    if (!inArray) return Fail(at, "a run of nulls outside an array");
                    std::int32_t n;
                    if (t == static_cast<unsigned>(RecordType::ObjectNullMultiple256)) {
                        std::uint8_t b;
                        if (!U8(b, "a null run")) return false;
                        n = b;
                    } else if (!Count(n, "null count")) {
                        return false;
                    }
                    v.kind = Value::Kind::Null;
                    // The whole run becomes one value whose bits hold its length. Array relies on
                    // this to count the elements without storing each null.
                    v.nullRun = true;
                    v.bits = static_cast<std::uint64_t>(n);
                    return true;
                }
                case RecordType::MemberReference: {
                    std::int32_t id;
                    if (!I32(id, "a MemberReference record")) return false;
                    v.kind = Value::Kind::Object;
                    // For now bits holds the stream's object id and not an index. The caller must
                    // add the value's slot to pendingRefs_, or Resolve will leave the id in place.
                    v.ref = true;
                    v.bits = static_cast<std::uint32_t>(id);
                    return true;
                }
                case RecordType::MemberPrimitiveTyped: {
                    std::uint8_t p;
                    if (!U8(p, "a MemberPrimitiveTyped record")) return false;
                    // The type byte follows the record byte, hence at + 1.
                    if (!ValidPrimitive(p)) return Fail(at + 1, "bad primitive type");
                    return Primitive(static_cast<PrimitiveType>(p), v);
                }
                case RecordType::BinaryObjectString: {
                    std::int32_t id;
                    std::string_view s;
                    if (!I32(id, "a BinaryObjectString record") || !String(s, "a string"))
                        return false;
                    // Register runs before push_back, so the current size is the index the new
                    // object is about to get.
                    const auto index = static_cast<std::uint32_t>(g_.objs_.size());
                    if (!Register(id, at, index)) return false;
                    // For a string, the a and b fields hold the offset and byte length of its text
                    // in the stream; Node::string reads them back.
                    g_.objs_.push_back({Node::Kind::String, static_cast<std::uint32_t>(at), id,
                                        static_cast<std::uint32_t>(s.data() - data_),
                                        static_cast<std::uint32_t>(s.size()), 0, 0});
                    v.kind = Value::Kind::Object;
                    // An object defined in place already has its index, so unlike a reference it
                    // needs no pass through Resolve.
                    v.bits = index;
                    return true;
                }
                case RecordType::ClassWithId:
                case RecordType::SystemClassWithMembers:
                case RecordType::ClassWithMembers:
                case RecordType::SystemClassWithMembersAndTypes:
                case RecordType::ClassWithMembersAndTypes:
                    return Class(static_cast<RecordType>(t), at, depth, v);
                case RecordType::BinaryArray:
                case RecordType::ArraySinglePrimitive:
                case RecordType::ArraySingleObject:
                case RecordType::ArraySingleString:
                    return Array(static_cast<RecordType>(t), at, depth, v);
                default:
                    return Fail(at,
                                std::string("a ") + RecordName(t) + " record cannot stand here");
            }
        }
    }

    // A member value: raw for primitive members, a record for the others. References are
    // noted with the index their value will have.
    bool MemberValue(const Member& m, std::size_t depth, std::uint32_t slot) {
        Val v{};
        if (m.type == BinaryType::Primitive) {
            if (!Primitive(m.prim, v)) return false;
        } else {
            if (!ValueRecord(depth, false, v)) return false;
            if (v.ref) pendingRefs_.push_back(slot);
        }
        // Stored by index after the read is complete: nested objects may grow vals_ while the
        // value is read, which would leave a pointer or reference to the slot dangling.
        g_.vals_[slot] = v;
        return true;
    }

    bool ClassInfo(std::int32_t& id, std::string_view& name, std::int32_t& count) {
        if (!I32(id, "a class record") || !String(name, "a class name") ||
            !Count(count, "member count"))
            return false;
        // Each member name takes at least its length byte, so a count above the remaining bytes
        // cannot be met. The offset steps back over the four bytes of the count.
        if (static_cast<std::size_t>(count) > Remaining())
            return Short(pos_ - 4, "member count " + std::to_string(count) +
                                       " exceeds the bytes that remain");
        return true;
    }

    // Reads one object of a class. The record either brings its own class description or, as
    // ClassWithId, borrows that of an earlier object; the member values follow in the order of the
    // member list.
    bool Class(RecordType t, std::size_t at, std::size_t depth, Val& out) {
        // Class and Array recurse through ValueRecord, so this limit is what bounds the use of the
        // call stack.
        if (depth >= s_.maxDepth)
            return Fail(at, "objects nested deeper than " + std::to_string(s_.maxDepth));
        std::int32_t id;
        std::uint32_t classIndex;
        if (t == RecordType::ClassWithId) {
            std::int32_t metadataId;
            if (!I32(id, "a ClassWithId record") || !I32(metadataId, "a ClassWithId record"))
                return false;
            // The metadata id is the id of an earlier object, not of a class. Any object of that
            // class will do, including one that was itself read from a ClassWithId record.
            const auto meta = Lookup(metadataId);
            if (meta < 0 || g_.objs_[meta].kind != Node::Kind::Class)
                return Fail(at, "ClassWithId points to " + std::to_string(metadataId) +
                                    ", which is no earlier class record");
            classIndex = g_.objs_[meta].a;
        } else {
            std::string_view name;
            std::int32_t count;
            if (!ClassInfo(id, name, count)) return false;
            // The members about to be appended form one block starting at the current end of
            // members_. Nothing nested is read until the block is complete, so it stays
            // contiguous.
            ClassRec rec{name,
                         {},
                         static_cast<std::uint32_t>(g_.members_.size()),
                         static_cast<std::uint32_t>(count),
                         t == RecordType::SystemClassWithMembersAndTypes ||
                             t == RecordType::ClassWithMembersAndTypes};
            for (std::int32_t i = 0; i < count; ++i) {
                std::string_view m;
                if (!String(m, "a member name")) return false;
                // Object with no primitive type is the default, so members of a class record
                // without type information are each read as full records.
                g_.members_.push_back({m, BinaryType::Object, PrimitiveType::None});
            }
            if (rec.typed) {
                if (!Need(static_cast<std::size_t>(count), "member types")) return false;
                // The type bytes of all members come first and their extra information after them,
                // so two passes are needed. For a Primitive and a Class member the order is both
                // type bytes, the primitive code, then the type name and library id.
                for (std::int32_t i = 0; i < count; ++i) {
                    const auto b = static_cast<std::uint8_t>(data_[pos_]);
                    if (b > static_cast<unsigned>(BinaryType::PrimitiveArray))
                        return Fail(pos_, "bad member type " + std::to_string(b));
                    g_.members_[rec.firstMember + i].type = static_cast<BinaryType>(b);
                    ++pos_;
                }
                for (std::int32_t i = 0; i < count; ++i) {
                    auto& m = g_.members_[rec.firstMember + i];
                    if (!TypeInfo(m.type, m.prim)) return false;
                }
            }
            const bool system = t == RecordType::SystemClassWithMembers ||
                                t == RecordType::SystemClassWithMembersAndTypes;
            if (!system) {
                std::int32_t lib;
                const std::size_t libAt = pos_;
                if (!I32(lib, "a library id")) return false;
                // The library must have been defined earlier in the stream, because the class
                // check below needs its name at once.
                const auto it = libraries_.find(lib);
                if (it == libraries_.end())
                    return Fail(libAt, "library id " + std::to_string(lib) + " is not defined");
                rec.library = it->second;
            }
            // Checked before the class is stored or any member value is read. ClassWithId needs no
            // check of its own, since it can only point to a class that passed here.
            if (!s_.Declares(rec.name, rec.library))
                return Fail(at, "class \"" + std::string(rec.name) + "\" is not expected here");
            classIndex = static_cast<std::uint32_t>(g_.classes_.size());
            g_.classes_.push_back(rec);
        }
        // A copy, because reading nested objects may add to classes_ and move its storage; the
        // member is copied in the loop below for the same reason.
        const ClassRec rec = g_.classes_[classIndex];
        const auto index = static_cast<std::uint32_t>(g_.objs_.size());
        // Registered before the members are read, so an object nested inside this one can already
        // use it as its ClassWithId metadata, and a nested duplicate id is caught.
        if (!Register(id, at, index)) return false;
        const auto first = static_cast<std::uint32_t>(g_.vals_.size());
        g_.objs_.push_back(
            {Node::Kind::Class, static_cast<std::uint32_t>(at), id, classIndex, first, 0, 0});
        // Each value takes at least a byte, and so does each value the objects around this
        // one still owe: nested objects cannot make room for more than what remains.
        if (!Owe(rec.memberCount))
            return Short(at, "the stream ends inside the members of an object");
        // All slots are taken in one go, so this object's values stay together and those of nested
        // objects land behind them.
        g_.vals_.resize(first + rec.memberCount);
        for (std::uint32_t i = 0; i < rec.memberCount; ++i) {
            // Taken off before the value is read: its bytes are being consumed from here on, and
            // leaving it counted would charge nested objects for it twice.
            --owed_;
            const Member m = g_.members_[rec.firstMember + i];
            if (!MemberValue(m, depth + 1, first + i)) return false;
        }
        out.kind = Value::Kind::Object;
        out.bits = index;
        return true;
    }

    // Reads what follows a type code for members and array elements alike. Primitive codes are
    // kept because the values depend on them; type names and library ids are read only to move
    // past them.
    bool TypeInfo(BinaryType type, PrimitiveType& prim) {
        switch (type) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray: {
                const std::size_t at = pos_;
                std::uint8_t p;
                if (!U8(p, "member type information")) return false;
                if (!ValidPrimitive(p)) return Fail(at, "bad primitive type " + std::to_string(p));
                prim = static_cast<PrimitiveType>(p);
                return true;
            }
            case BinaryType::SystemClass: {
                std::string_view n;
                return String(n, "a type name");
            }
            case BinaryType::Class: {
                std::string_view n;
                std::int32_t lib;
                return String(n, "a type name") && I32(lib, "a library id");
            }
            default:
                return true;
        }
    }

    // Reads an array of any kind into one flat list of values. For several dimensions only the
    // total length is kept, so a 3 by 4 array becomes 12 elements.
    bool Array(RecordType t, std::size_t at, std::size_t depth, Val& out) {
        if (depth >= s_.maxDepth)
            return Fail(at, "objects nested deeper than " + std::to_string(s_.maxDepth));
        std::int32_t id, length;
        BinaryType elem = BinaryType::Object;
        PrimitiveType prim = PrimitiveType::None;
        if (t == RecordType::BinaryArray) {
            std::uint8_t kind;
            std::int32_t rank;
            if (!I32(id, "a BinaryArray record") || !U8(kind, "a BinaryArray record")) return false;
            if (kind > static_cast<unsigned>(BinaryArrayType::RectangularOffset))
                return Fail(pos_ - 1, "bad array kind " + std::to_string(kind));
            const std::size_t rankAt = pos_;
            if (!I32(rank, "a BinaryArray record")) return false;
            if (rank < 1 || static_cast<std::uint32_t>(rank) > kMaxRank)
                return Fail(rankAt, "bad array rank " + std::to_string(rank));
            std::int64_t total = 1;
            for (std::int32_t i = 0; i < rank; ++i) {
                std::int32_t n;
                if (!Count(n, "array length")) return false;
                total *= n;
                // Checked after each factor. Both factors are below 2^31, so the 64-bit product
                // stays below 2^62 and cannot overflow before the test.
                if (total > std::numeric_limits<std::int32_t>::max())
                    return Fail(rankAt, "array of more than 2^31 elements");
            }
            // The offset kinds carry one lower bound per dimension. The values are not kept, but
            // the bytes must be consumed to reach the element type.
            if (kind >= static_cast<unsigned>(BinaryArrayType::SingleOffset)) {
                for (std::int32_t i = 0; i < rank; ++i) {
                    std::int32_t lower;
                    if (!I32(lower, "array lower bounds")) return false;
                }
            }
            std::uint8_t e;
            const std::size_t eAt = pos_;
            if (!U8(e, "a BinaryArray record")) return false;
            if (e > static_cast<unsigned>(BinaryType::PrimitiveArray))
                return Fail(eAt, "bad element type " + std::to_string(e));
            elem = static_cast<BinaryType>(e);
            if (!TypeInfo(elem, prim)) return false;
            length = static_cast<std::int32_t>(total);
        } else {
            if (!I32(id, "an array record") || !Count(length, "array length")) return false;
            if (t == RecordType::ArraySinglePrimitive) {
                std::uint8_t p;
                if (!U8(p, "an array record")) return false;
                if (!ValidPrimitive(p)) return Fail(pos_ - 1, "bad primitive type");
                elem = BinaryType::Primitive;
                prim = static_cast<PrimitiveType>(p);
            } else if (t == RecordType::ArraySingleString) {
                elem = BinaryType::String;
            }
        }
        const auto index = static_cast<std::uint32_t>(g_.objs_.size());
        if (!Register(id, at, index)) return false;
        // The value range is still unknown and is filled in at the end by index, since nested
        // objects may move objs_. The last field packs the element type into the low 8 bits and
        // the primitive type above it.
        g_.objs_.push_back(
            {Node::Kind::Array, static_cast<std::uint32_t>(at), id, 0, 0,
             static_cast<std::uint32_t>(length),
             static_cast<std::uint32_t>(elem) | (static_cast<std::uint32_t>(prim) << 8)});
        const auto first = static_cast<std::uint32_t>(g_.vals_.size());
        if (elem == BinaryType::Primitive) {
            // Types of variable size report 0, so they count as the one byte they need at least.
            // For 1000 elements of 4 bytes with 3999 bytes left, 3999 / 4 = 999, and the array is
            // refused before any room is made.
            const std::size_t each = std::max<std::size_t>(1, PrimitiveSize(prim));
            if (static_cast<std::size_t>(length) > Remaining() / each)
                return Short(at, "array length " + std::to_string(length) +
                                     " exceeds the bytes that remain");
            // Primitive elements never nest, so their slots can be filled in place without
            // anything landing between them.
            g_.vals_.resize(first + length);
            for (std::int32_t i = 0; i < length; ++i) {
                Val v{};
                if (!Primitive(prim, v)) return false;
                g_.vals_[first + i] = v;
            }
        } else {
            // Nested objects add their own values as they are read, so the elements are
            // gathered here and stored together at the end.
            // A declared length makes room for a bounded number of elements only: runs of
            // nulls let it exceed the bytes, and arrays nest. More grow as they are read, each
            // from bytes really there.
            std::vector<Val> elements;
            elements.reserve(std::min<std::size_t>(static_cast<std::size_t>(length), kArrayRoom));
            std::int64_t done = 0;
            while (done < length) {
                Val v{};
                const std::size_t elemAt = pos_;
                if (!ValueRecord(depth + 1, true, v)) return false;
                const std::int64_t n = v.nullRun ? static_cast<std::int64_t>(v.bits) : 1;
                // An empty run is refused too, so each turn of the loop brings done forward. With
                // length 5 and done at 3, a run of 3 would reach 6 and fails.
                if (n <= 0 || done + n > length)
                    return Fail(elemAt, "a run of nulls overflows its array");
                done += n;
                elements.push_back(v);
            }
            const auto start = static_cast<std::uint32_t>(g_.vals_.size());
            // Slots of references can be noted only now, when the position of the gathered
            // elements in vals_ is known.
            for (std::size_t i = 0; i < elements.size(); ++i)
                if (elements[i].ref) pendingRefs_.push_back(start + static_cast<std::uint32_t>(i));
            g_.vals_.insert(g_.vals_.end(), elements.begin(), elements.end());
            g_.objs_[index].a = start;
            // Counts stored values, which may be fewer than the length: an array of 1000 nulls
            // given as one run has a length of 1000 and a single value here.
            g_.objs_[index].b = static_cast<std::uint32_t>(elements.size());
            out.kind = Value::Kind::Object;
            out.bits = index;
            return true;
        }
        g_.objs_[index].a = first;
        g_.objs_[index].b = static_cast<std::uint32_t>(g_.vals_.size() - first);
        out.kind = Value::Kind::Object;
        out.bits = index;
        return true;
    }

    // Turns ids into indices in every noted slot, forward and cyclic references included, then
    // looks up the root. After success each object value holds an index that Value::object can use
    // directly.
    bool Resolve() {
        for (const std::uint32_t slot : pendingRefs_) {
            Val& v = g_.vals_[slot];
            const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.bits));
            const auto index = Lookup(id);
            if (index < 0)
                return Fail(v.offset, "reference to object " + std::to_string(id) +
                                          ", which the stream never defines");
            v.bits = static_cast<std::uint64_t>(index);
        }
        const auto root = Lookup(rootId_);
        // The root id is the first field after the header's record byte, hence offset 1.
        if (root < 0)
            return Fail(1, "the root object " + std::to_string(rootId_) + " is never defined");
        g_.root_ = static_cast<std::uint32_t>(root);
        g_.hasRoot_ = true;
        return true;
    }

    Graph& g_;
    const Schema& s_;
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::int32_t rootId_ = 0;
    ReadResult result_;
    std::vector<std::uint32_t> dense_;
    std::unordered_map<std::int32_t, std::uint32_t> sparse_;
    std::unordered_map<std::int32_t, std::string_view> libraries_;
    std::vector<std::uint32_t> pendingRefs_;
    std::size_t owed_ = 0;  // member values the open objects have room for but not yet read
};

// Replaces whatever the graph held before; Nodes and Values from an earlier read must not be used
// afterwards, as they index the old tables. Strings and names are views into bytes_, so they
// depend on that storage.
ReadResult Graph::Read(std::string_view bytes, const Schema& schema) {
    bytes_ = bytes;
    objs_.clear();
    vals_.clear();
    members_.clear();
    classes_.clear();
    claimed_.clear();
    hasRoot_ = false;
    // Offsets and indices are stored in 32 bits, so a larger stream is refused before parsing. The
    // tables have just been cleared, so the graph is left empty.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        ReadResult r;
        r.ok = false;
        r.message = "stream larger than 4 GiB";
        return r;
    }
    // Rough sizes from what our streams hold per byte; growth past them is still fine.
    // Capped: a hint must not ask a phone for gigabytes of address space for a large stream.
    objs_.reserve(std::min<std::size_t>(bytes.size() / 16 + 16, kTableRoom));
    vals_.reserve(std::min<std::size_t>(bytes.size() / 6 + 16, kTableRoom));
    Parser p(*this, schema);
    ReadResult r = p.Run();
    // A failed read leaves no half-built graph: without objects and root, Root gives an invalid
    // Node. Value slots may still hold unresolved ids at this point, which is why they go too.
    if (!r.ok) {
        objs_.clear();
        vals_.clear();
        hasRoot_ = false;
    }
    // One flag per object, sized only now that the number of objects is final. Claims from an
    // earlier read do not carry over.
    claimed_.assign(objs_.size(), 0);
    return r;
}

Node Graph::Root() const {
    return hasRoot_ ? Node(this, root_) : Node();
}

// Returns true the first time an object is claimed and false after that, and also false for an
// invalid Node or one of another graph. A walk can use it to visit shared or cyclic objects once.
// Claims last until the next Read.
bool Graph::Claim(const Node& n) const {
    if (!n.valid() || n.graph_ != this) return false;
    if (claimed_[n.index_]) return false;
    claimed_[n.index_] = 1;
    return true;
}

// The ref and nullRun marks are not passed on: after Resolve a reference looks just like an object
// defined in place, and a run is simply a null.
Value Graph::MakeValue(const Val& v) const {
    Value out;
    out.graph_ = this;
    out.kind_ = v.kind;
    out.prim_ = v.prim;
    out.offset_ = v.offset;
    out.bits_ = v.bits;
    return out;
}

// --- Value ---------------------------------------------------------------------------------

std::optional<std::int32_t> Value::Int32() const {
    if (kind_ != Kind::Primitive || prim_ != PrimitiveType::Int32) return std::nullopt;
    std::int32_t v;
    const auto b = static_cast<std::uint32_t>(bits_);
    std::memcpy(&v, &b, 4);
    return v;
}

// Accepts every integer type and converts it to 64 bits. The cast to the stored width comes first
// so that the sign is right: a low byte of 0xFF gives 255 as Byte but -1 as SByte.
std::optional<std::int64_t> Value::Int64() const {
    if (kind_ != Kind::Primitive) return std::nullopt;
    switch (prim_) {
        case PrimitiveType::Byte:
            return static_cast<std::uint8_t>(bits_);
        case PrimitiveType::SByte:
            return static_cast<std::int8_t>(bits_);
        case PrimitiveType::Int16:
            return static_cast<std::int16_t>(bits_);
        case PrimitiveType::UInt16:
            return static_cast<std::uint16_t>(bits_);
        case PrimitiveType::Int32:
            return static_cast<std::int32_t>(bits_);
        case PrimitiveType::UInt32:
            return static_cast<std::uint32_t>(bits_);
        case PrimitiveType::Int64:
            return static_cast<std::int64_t>(bits_);
        case PrimitiveType::UInt64:
            // The upper half of the UInt64 range has no signed counterpart, so it yields no value
            // instead of a negative number.
            if (bits_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(bits_);
        default:
            return std::nullopt;
    }
}

std::optional<bool> Value::Boolean() const {
    if (kind_ != Kind::Primitive || prim_ != PrimitiveType::Boolean) return std::nullopt;
    return (bits_ & 0xFF) != 0;
}

// Accepts Double and Single, the latter widened without loss. Integers and Decimal give no value.
std::optional<double> Value::Double() const {
    if (kind_ != Kind::Primitive) return std::nullopt;
    if (prim_ == PrimitiveType::Double) {
        double d;
        std::memcpy(&d, &bits_, 8);
        return d;
    }
    if (prim_ == PrimitiveType::Single) {
        float f;
        const auto b = static_cast<std::uint32_t>(bits_);
        std::memcpy(&f, &b, 4);
        return f;
    }
    return std::nullopt;
}

// Gives an invalid Node for nulls, primitives and default values, so calls can be chained and
// checked once at the end.
Node Value::object() const {
    if (kind_ != Kind::Object || !graph_) return Node();
    return Node(graph_, static_cast<std::uint32_t>(bits_));
}

// A null and a value of another type both give no value; an empty string gives an empty view, so
// the two cases stay apart.
std::optional<std::string_view> Value::String() const {
    const Node n = object();
    if (n.kind() != Node::Kind::String) return std::nullopt;
    return n.string();
}

// --- Node ----------------------------------------------------------------------------------

Node::Kind Node::kind() const {
    return graph_ ? graph_->objs_[index_].kind : Kind::Invalid;
}
std::size_t Node::offset() const {
    return graph_ ? graph_->objs_[index_].offset : 0;
}
std::int32_t Node::id() const {
    return graph_ ? graph_->objs_[index_].id : 0;
}

// Returns an empty view both for an empty string and for a Node that is not a string; check kind
// to tell them apart.
std::string_view Node::string() const {
    if (kind() != Kind::String) return {};
    const auto& o = graph_->objs_[index_];
    return graph_->bytes_.substr(o.a, o.b);
}

// For class objects the a field is the index into classes_, shared by all objects read with the
// same description.
std::string_view Node::className() const {
    return kind() == Kind::Class ? graph_->classes_[graph_->objs_[index_].a].name
                                 : std::string_view{};
}

// Also empty for system classes, whose records carry no library id.
std::string_view Node::libraryName() const {
    return kind() == Kind::Class ? graph_->classes_[graph_->objs_[index_].a].library
                                 : std::string_view{};
}

// Zero for anything but a class object. The member accessors test their index against it, so that
// one comparison also rejects Nodes of the wrong kind.
std::size_t Node::memberCount() const {
    return kind() == Kind::Class ? graph_->classes_[graph_->objs_[index_].a].memberCount : 0;
}

std::string_view Node::memberName(std::size_t i) const {
    if (i >= memberCount()) return {};
    const auto& c = graph_->classes_[graph_->objs_[index_].a];
    return graph_->members_[c.firstMember + i].name;
}

// Object is the answer for an index out of range, and also for members of a class record that came
// without type information.
BinaryType Node::memberType(std::size_t i) const {
    if (i >= memberCount()) return BinaryType::Object;
    const auto& c = graph_->classes_[graph_->objs_[index_].a];
    return graph_->members_[c.firstMember + i].type;
}

// The b field is the object's first slot in vals_, and values follow the order of the names, so
// one index serves for both.
Value Node::member(std::size_t i) const {
    if (i >= memberCount()) return Value();
    return graph_->MakeValue(graph_->vals_[graph_->objs_[index_].b + i]);
}

// Searches the names one by one and returns the first match, so the cost grows with the member
// count.
Value Node::Member(std::string_view name) const {
    const std::size_t n = memberCount();
    if (n == 0) return Value();
    const auto& c = graph_->classes_[graph_->objs_[index_].a];
    for (std::size_t i = 0; i < n; ++i)
        if (graph_->members_[c.firstMember + i].name == name) return member(i);
    // A missing member still carries the graph and the offset of its object, so a caller's error
    // can say where in the stream the object lies.
    Value missing;
    missing.graph_ = graph_;
    missing.offset_ = offset();
    return missing;
}

// The declared number of elements over all dimensions, with every null of a run counted, not the
// number of stored values.
std::size_t Node::length() const {
    return kind() == Kind::Array ? graph_->objs_[index_].c : 0;
}

}  // namespace platform::codec
