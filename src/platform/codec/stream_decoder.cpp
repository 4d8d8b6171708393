/*
 * Decodes a binary object stream in a single forward pass, straight into the caller's variables
 * and without building a graph. Bytes come from a view held by the caller or from a source that
 * fills a sliding window. Root checks the header and opens the root object, the caller then asks
 * for members by name in their stored order, and Finish requires the end record. ids_ remembers
 * what each object id stood for, so later records can refer back to classes, strings and
 * comparers. Input outside the expected shape is refused, and string views handed between methods
 * hold only until the next read.
 */
#include "platform/codec/stream_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/codec/dotnet_collections.hpp"

namespace platform::codec {

namespace {
// Upper limit of the initial window; a longer record can still grow the buffer beyond it.
constexpr std::size_t kWindow = 256 * 1024;
constexpr std::size_t kMinRead = 16 * 1024;
constexpr std::int32_t kMaxMembers = 64;
constexpr std::uint32_t kMaxString = 16u << 20;
// Strings referred to again are copied each time: up to this many times the stream read so far.
constexpr std::size_t kCopyFactor = 16;
// Entries of ids_, where 0 means the id has not been seen. The ranges do not overlap, so one or
// two comparisons classify an entry: 5 is the object that defined class 2, and kFirstString + 7 is
// the string at spans_[7].
constexpr std::uint32_t kObject = 1;
constexpr std::uint32_t kComparer = 2;
constexpr std::uint32_t kClassBase = 3;           // 3 + class: the object that defined it
constexpr std::uint32_t kFirstString = 1u << 31;  // strings: kFirstString + index in spans_
bool IsRecord(std::uint8_t t, RecordType r) {
    return t == static_cast<std::uint8_t>(r);
}
}  // namespace

// Works directly on the caller's bytes without copying them, so they must outlive the decoder.
StreamDecoder::StreamDecoder(std::string_view bytes, const Schema& schema)
    : schema_(schema), data_(bytes.data()), size_(bytes.size()) {
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) ok_ = false;
    // Guesses one id per 16 bytes, capped at about a million entries. This only reserves room; the
    // table still starts empty and grows in NewId.
    ids_.reserve(std::min<std::size_t>(bytes.size() / 16 + 16, std::size_t{1} << 20));
}

// The hint only sizes the window, held between 32 KiB and 256 KiB. Nothing is read here; the first
// refill does that.
StreamDecoder::StreamDecoder(Source source, const Schema& schema, std::size_t sizeHint)
    : schema_(schema),
      source_(std::move(source)),
      window_(std::clamp(sizeHint, 2 * kMinRead, kWindow)),
      data_(nullptr),
      size_(0) {}

// Makes at least n unread bytes available from pos_ on. It may move or reallocate the buffer, so
// views into the window are invalid afterwards. Returns false without a source, when the source
// ends early, or once the stream reaches the 32-bit limit.
bool StreamDecoder::Refill(std::size_t n) {
    if (!source_ || !ok_) return false;
    // Keep the unread tail at the front, then fill the window behind it; a record longer
    // than the window grows it, up to what the source really holds.
    const std::size_t left = size_ - pos_;
    if (left > 0 && pos_ > 0) std::memmove(buf_.data(), data_ + pos_, left);
    // Counts the bytes dropped from the window, so before_ + size_ stays the total received so
    // far.
    before_ += pos_;
    pos_ = 0;
    size_ = left;
    // Loops because a source may deliver less than asked. For a 1 MiB record and a full 256 KiB
    // buffer the size goes to 512, 1024 and then 1040 KiB, each step only after the previous room
    // is nearly used.
    do {
        // Doubling, but never much past the record that needs it: a declared length is no
        // reason to make room the stream may not fill.
        if (buf_.size() - size_ < kMinRead)
            buf_.resize(std::max(window_, std::min(2 * buf_.size(), n + kMinRead)));
        const std::size_t got = source_(buf_.data() + size_, buf_.size() - size_);
        if (got == 0) break;
        size_ += got;
    } while (size_ < n);
    // The resize may have moved the buffer, so the pointer is taken again.
    data_ = buf_.data();
    if (before_ + size_ >= std::numeric_limits<std::uint32_t>::max()) return false;
    return size_ >= n;
}

// Asks the source for one more byte when the window is used up, since an empty window alone does
// not mean the stream has ended. After a refusal the answer is false.
bool StreamDecoder::AtEnd() {
    return ok_ && pos_ == size_ && !Refill(1);
}

bool StreamDecoder::U8(std::uint8_t& v) {
    if (!Need(1)) return false;
    v = static_cast<std::uint8_t>(data_[pos_++]);
    return true;
}

bool StreamDecoder::I32(std::int32_t& v) {
    if (!Need(4)) return false;
    // The position has no alignment, hence a copy instead of a cast.
    std::memcpy(&v, data_ + pos_, 4);
    pos_ += 4;
    return true;
}

bool StreamDecoder::Skip(std::size_t n) {
    if (!Need(n)) return false;
    pos_ += n;
    return true;
}

// Reads a string with a length in groups of seven bits, lowest first: 0xAC 0x02 is 44 + (2 << 7) =
// 300. The view points into the window, so a caller that keeps the text must copy it before
// reading on.
bool StreamDecoder::Lps(std::string_view& s) {
    std::uint32_t len = 0;
    for (int i = 0;; ++i) {
        std::uint8_t b;
        if (!U8(b)) return false;
        // The fifth byte may add only three bits, which keeps the length within 31 bits. The mask
        // also covers the continuation bit, so the loop cannot reach a sixth byte.
        if (i == 4 && (b & 0xF8) != 0) return GiveUp();
        len |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) break;
    }
    // Longer strings than any save holds go to the general reader rather than grow the window.
    if (len > kMaxString) return GiveUp();
    // All bytes must be present before the view is formed, because fetching them can move the
    // window.
    if (!Need(len)) return false;
    s = std::string_view(data_ + pos_, len);
    pos_ += len;
    return true;
}

// Records what an object id stands for; an id may be defined once. The limit ties the table's
// growth to its present size, so one huge id cannot force a huge allocation: an empty table takes
// ids up to 1024, and one of 1025 entries takes ids up to 3074.
bool StreamDecoder::NewId(std::int32_t id, std::uint32_t entry) {
    // Ids stay dense in our streams; anything else goes to the general reader.
    if (id <= 0 || static_cast<std::size_t>(id) > 2 * ids_.size() + 1024) return GiveUp();
    if (static_cast<std::size_t>(id) >= ids_.size())
        ids_.resize(std::max<std::size_t>(id + 1, ids_.size() * 2), 0);
    if (ids_[id] != 0) return GiveUp();
    ids_[id] = entry;
    return true;
}

// Library ids are kept in their own table and are not entered in ids_.
bool StreamDecoder::Library() {
    std::int32_t id;
    std::string_view name;
    if (!I32(id) || !Lps(name)) return false;
    if (!libraries_.emplace(id, name).second) return GiveUp();
    return true;
}

// Returns the kind of the next record that carries a value. Library records may stand in front of
// it and are taken in on the way.
bool StreamDecoder::Record(std::uint8_t& t) {
    while (true) {
        if (!U8(t)) return false;
        // The range test must come first: Accepts shifts a 32-bit mask by this number, and a shift
        // of 32 or more is undefined.
        if (t > static_cast<std::uint8_t>(RecordType::ArraySingleString) ||
            !schema_.Accepts(static_cast<RecordType>(t)))
            return GiveUp();
        if (!IsRecord(t, RecordType::BinaryLibrary)) return true;
        if (!Library()) return false;
    }
}

// Consumes the details that follow a type code. Type names and library ids of members are read
// past and dropped, as the class of a value is checked when its own record is opened; `p` is set
// only for the primitive kinds.
bool StreamDecoder::TypeInfo(BinaryType t, PrimitiveType& p) {
    switch (t) {
        case BinaryType::Primitive:
        case BinaryType::PrimitiveArray: {
            std::uint8_t b;
            if (!U8(b)) return false;
            // Refused before the cast, so that member types never hold a code outside this set.
            if (b < 1 || b > 16 || b == 4) return GiveUp();
            p = static_cast<PrimitiveType>(b);
            return true;
        }
        case BinaryType::SystemClass: {
            std::string_view n;
            return Lps(n);
        }
        case BinaryType::Class: {
            std::string_view n;
            return Lps(n) && Skip(4);
        }
        default:
            return true;
    }
}

// Opens an object and leaves the stream at its first member value. The record either carries the
// full class or points back to the object that did; in both cases `match` decides whether the
// class is the wanted one, and the new id is registered last.
template <typename Match>
bool StreamDecoder::BeginClass(Match&& match, Obj& o, std::int32_t* idOut) {
    std::uint8_t t;
    if (!Record(t)) return false;
    std::int32_t id;
    if (IsRecord(t, RecordType::ClassWithId)) {
        std::int32_t meta;
        if (!I32(id) || !I32(meta)) return false;
        // The target must be an object that defined a class. One that itself pointed back is
        // registered as kObject and does not qualify, nor does a string.
        if (meta <= 0 || static_cast<std::size_t>(meta) >= ids_.size() || ids_[meta] < kClassBase ||
            ids_[meta] >= kFirstString)
            return GiveUp();
        o = {static_cast<std::uint32_t>(ids_[meta] - kClassBase), 0};
    } else if (IsRecord(t, RecordType::SystemClassWithMembersAndTypes) ||
               IsRecord(t, RecordType::ClassWithMembersAndTypes)) {
        ClassInfo c;
        std::int32_t count;
        std::string_view name;
        if (!I32(id) || !Lps(name)) return false;
        c.name = name;
        // Our classes have a few members each; anything larger is for the general reader.
        if (!I32(count) || count < 0 || count > kMaxMembers) return GiveUp();
        c.members.resize(static_cast<std::size_t>(count));
        c.count = static_cast<std::uint32_t>(count);
        // Names, type codes and type details are stored as three consecutive blocks, so each needs
        // its own loop.
        for (auto& m : c.members) {
            if (!Lps(name)) return false;
            m.name = name;
        }
        for (auto& m : c.members) {
            std::uint8_t b;
            if (!U8(b)) return false;
            if (b > static_cast<std::uint8_t>(BinaryType::PrimitiveArray)) return GiveUp();
            m.type = static_cast<BinaryType>(b);
            m.prim = PrimitiveType::None;
        }
        for (auto& m : c.members)
            if (!TypeInfo(m.type, m.prim)) return false;
        // Stays empty for a system class, which the schema takes as the runtime's own library.
        std::string_view library;
        if (IsRecord(t, RecordType::ClassWithMembersAndTypes)) {
            std::int32_t lib;
            if (!I32(lib)) return false;
            const auto it = libraries_.find(lib);
            if (it == libraries_.end()) return GiveUp();
            library = it->second;
        }
        // Checked only here because the library id comes at the end of the class record.
        if (!schema_.Declares(c.name, library)) return GiveUp();
        c.isMap = c.name.starts_with("System.Collections.Generic.Dictionary`2[");
        c.isPair = c.name.starts_with("System.Collections.Generic.KeyValuePair`2[");
        // Keeps class entries below the range used for strings.
        if (classes_.size() >= kFirstString - kClassBase) return GiveUp();
        const auto index = static_cast<std::uint32_t>(classes_.size());
        classes_.push_back(std::move(c));
        o = {index, 0};
        // `match` gets the stored element rather than the local one, which has been moved from,
        // because it may note the matched name in it.
        if (!match(classes_[index])) return GiveUp();
        if (idOut) *idOut = id;
        return NewId(id, kClassBase + index);
    } else {
        return GiveUp();
    }
    if (!match(classes_[o.cls])) return GiveUp();
    if (idOut) *idOut = id;
    return NewId(id, kObject);
}

bool StreamDecoder::BeginClassNamed(std::string_view className, Obj& o, std::int32_t* idOut) {
    return BeginClass(
        [className](ClassInfo& c) {
            // Callers pass names that live as long as the decoder: once a class matched a
            // name, the same name is recognised by its address.
            if (c.matched == className.data()) return true;
            // SameTypeName is the slower test and ignores library versions, so it runs only when
            // the plain comparison fails.
            if (c.name != className && !SameTypeName(c.name, className)) return false;
            c.matched = className.data();
            return true;
        },
        o, idOut);
}

// Steps to the next member if it has the given name, and returns its declared type, or null after
// refusing. It does not touch the value: the caller must consume exactly that value before the
// next call, or the stream and o.next drift apart.
const StreamDecoder::MemberInfo* StreamDecoder::Next(Obj& o, std::string_view member) {
    if (!ok_) return nullptr;
    auto& c = classes_[o.cls];
    if (o.next >= c.count) {
        GiveUp();
        return nullptr;
    }
    // Member names come from the mapping code: once checked, known by their address.
    MemberInfo& m = c.members[o.next];
    if (m.checked != member.data()) {
        if (m.name != member) {
            GiveUp();
            return nullptr;
        }
        m.checked = member.data();
    }
    ++o.next;
    return &m;
}

// Reads the header by hand instead of through Record, so the schema need not accept a header kind.
// The first object must then bear the root id the header announced.
bool StreamDecoder::Root(std::string_view className, Obj& root) {
    std::uint8_t t;
    std::int32_t headerId, major, minor;
    if (!U8(t) || t != 0 || !I32(rootId_) || !I32(headerId) || !I32(major) || !I32(minor))
        return GiveUp();
    if (major != 1 || minor != 0 || rootId_ != 1) return GiveUp();
    std::int32_t id = 0;
    if (!BeginClassNamed(className, root, &id)) return false;
    return id == rootId_ || GiveUp();
}

// Refuses if members of the root are still unread or the next record is not the end mark. Bytes
// behind that mark are not examined; AtEnd answers for those.
bool StreamDecoder::Finish(const Obj& root) {
    if (!ok_ || !Done(root)) return GiveUp();
    std::uint8_t t;
    if (!Record(t) || !IsRecord(t, RecordType::MessageEnd)) return GiveUp();
    return true;
}

// Requires the declared type to equal `p` exactly, with no widening from smaller types. `p` must
// fit the eight bytes of `bits`.
bool StreamDecoder::Primitive(Obj& o, std::string_view member, PrimitiveType p,
                              std::uint64_t& bits) {
    const MemberInfo* m = Next(o, member);
    if (!m) return false;
    if (m->type != BinaryType::Primitive || m->prim != p) return GiveUp();
    const std::size_t n = PrimitiveSize(p);
    if (!Need(n)) return false;
    // Cleared first, since a short type fills only some of the bytes.
    bits = 0;
    std::memcpy(&bits, data_ + pos_, n);
    pos_ += n;
    return true;
}

// Returns 0 on failure too, so a caller has to check the decoder's state before relying on the
// value.
std::int32_t StreamDecoder::Int32(Obj& o, std::string_view member) {
    std::uint64_t bits = 0;
    if (!Primitive(o, member, PrimitiveType::Int32, bits)) return 0;
    std::int32_t v;
    const auto b = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &b, 4);
    return v;
}

bool StreamDecoder::Boolean(Obj& o, std::string_view member) {
    std::uint64_t bits = 0;
    if (!Primitive(o, member, PrimitiveType::Boolean, bits)) return false;
    return (bits & 0xFF) != 0;
}

// Reads one string, reference or null and sets `run` to the number of array elements it covers.
// The view points into the window for a new string and into strings_ for a reference, and either
// can move on the next read. For a null, `s` is left as it was.
bool StreamDecoder::StringValue(std::string_view& s, bool& null, bool inArray, std::int64_t& run) {
    std::uint8_t t;
    if (!Record(t)) return false;
    run = 1;
    null = false;
    switch (static_cast<RecordType>(t)) {
        case RecordType::ObjectNull:
            null = true;
            return true;
        case RecordType::ObjectNullMultiple256:
        case RecordType::ObjectNullMultiple: {
            if (!inArray) return GiveUp();
            if (IsRecord(t, RecordType::ObjectNullMultiple256)) {
                std::uint8_t n;
                if (!U8(n)) return false;
                run = n;
            } else {
                std::int32_t n;
                if (!I32(n)) return false;
                run = n;
            }
            // An empty run would let the array loop in StringList continue without getting any
            // further.
            if (run <= 0) return GiveUp();
            null = true;
            return true;
        }
        case RecordType::BinaryObjectString: {
            std::int32_t id;
            if (!I32(id) || !Lps(s)) return false;
            if (spans_.size() >= kFirstString ||
                !NewId(id, kFirstString + static_cast<std::uint32_t>(spans_.size())))
                return false;
            // Offsets rather than pointers, because strings_ may reallocate as it grows. The index
            // registered just above is the slot this push fills.
            spans_.push_back({static_cast<std::uint32_t>(strings_.size()),
                              static_cast<std::uint32_t>(s.size())});
            strings_.append(s);
            break;
        }
        case RecordType::MemberReference: {
            std::int32_t id;
            if (!I32(id)) return false;
            if (id <= 0 || static_cast<std::size_t>(id) >= ids_.size() || ids_[id] < kFirstString)
                return GiveUp();  // not a string seen before
            const auto [offset, size] = spans_[ids_[id] - kFirstString];
            s = std::string_view(strings_).substr(offset, size);
            break;
        }
        default:
            return GiveUp();
    }
    return Charge(s.size());
}

// Members declared as Object are accepted as well, since such a slot can hold a string.
bool StreamDecoder::StringMember(Obj& o, std::string_view member, std::string_view& s, bool& null) {
    const MemberInfo* m = Next(o, member);
    if (!m) return false;
    if (m->type != BinaryType::String && m->type != BinaryType::Object) return GiveUp();
    std::int64_t run;
    return StringValue(s, null, false, run);
}

// A null arrives as an empty string here, while the optional overload keeps the two apart. On
// failure `out` keeps its old value.
void StreamDecoder::String(Obj& o, std::string_view member, std::string& out) {
    std::string_view s;
    bool null = true;
    if (StringMember(o, member, s, null)) out.assign(null ? std::string_view() : s);
}

void StreamDecoder::String(Obj& o, std::string_view member, std::optional<std::string>& out) {
    std::string_view s;
    bool null = true;
    if (!StringMember(o, member, s, null)) return;
    if (null)
        out.reset();
    else if (out)
        out->assign(s);
    else
        out.emplace(s);
}

// An enum is stored as a nested object whose single member is the number. Int32 accepts only an
// Int32 member, so enums with another underlying type are refused.
std::int32_t StreamDecoder::Enum(Obj& o, std::string_view member, std::string_view enumClass) {
    if (!Next(o, member)) return 0;
    Obj e;
    if (!BeginClassNamed(enumClass, e)) return 0;
    const std::int32_t v = Int32(e, "value__");
    if (ok_ && !Done(e)) GiveUp();
    return v;
}

// Limits the total handed out to 16 times the bytes received plus 1 MiB; after 1 MiB of input that
// is 17 MiB. Without it, references of five bytes each could copy one long string over and over.
bool StreamDecoder::Charge(std::size_t bytes) {
    copied_ += bytes;
    return copied_ <= kCopyFactor * (before_ + size_) + (1u << 20) || GiveUp();
}

// Reads a list object whose backing array stands inline as its first member. The array may be
// longer than the list, and the true count comes only after it. The result is empty after a
// failure as well as for an empty list.
std::vector<std::optional<std::string>> StreamDecoder::StringList(Obj& o, std::string_view member) {
    std::vector<std::optional<std::string>> items;
    if (!Next(o, member)) return items;
    Obj list;
    // Static so that its address stays the same and the quick match by address works on later
    // calls.
    static const std::string kList = dotnet::StringListName();
    if (!BeginClassNamed(kList, list) || !Next(list, "_items")) return items;
    std::uint8_t t;
    std::int32_t id, length;
    if (!Record(t)) return items;
    if (!IsRecord(t, RecordType::ArraySingleString) &&
        !IsRecord(t, RecordType::ArraySingleObject)) {
        GiveUp();
        return items;
    }
    if (!I32(id) || !I32(length) || length < 0 || !NewId(id, kObject)) {
        GiveUp();
        return items;
    }
    // The capacity is only declared: nulls are counted, not stored, until a string follows
    // them or `_size` says how many of them the list holds.
    std::int64_t done = 0, nulls = 0;
    // Charged before the resize, because a run of a few bytes can declare a vast number of slots.
    const auto placeNulls = [&](std::int64_t n) {
        if (!Charge(static_cast<std::size_t>(n) * sizeof(items[0]))) return false;
        items.resize(items.size() + static_cast<std::size_t>(n));
        return true;
    };
    // With capacity 8 holding "a", null, "b" and a run of five nulls, the items become "a", null,
    // "b" and nulls ends at 5. A `_size` of 3 then adds nothing, and a `_size` of 5 adds two
    // nulls.
    while (done < length && ok_) {
        std::string_view s;
        bool null = true;
        std::int64_t run = 1;
        if (!StringValue(s, null, true, run)) return {};
        if (done + run > length) {
            GiveUp();
            return {};
        }
        done += run;
        if (null) {
            nulls += run;
        } else {
            if (nulls > 0 && !placeNulls(nulls)) return {};
            nulls = 0;
            items.emplace_back(s);
        }
    }
    const std::int32_t count = Int32(list, "_size");
    Int32(list, "_version");
    if (!ok_ || !Done(list) || count < 0 ||
        static_cast<std::int64_t>(count) > static_cast<std::int64_t>(items.size()) + nulls) {
        GiveUp();
        return {};
    }
    if (static_cast<std::size_t>(count) > items.size() &&
        !placeNulls(static_cast<std::int64_t>(count) - static_cast<std::int64_t>(items.size())))
        return {};
    // Drops elements stored beyond the list's declared size.
    items.resize(static_cast<std::size_t>(count));
    return items;
}

// Opens a map and leaves the stream at its first pair, after which the caller calls Pair `length`
// times. The length is only what the stream declares; nothing here proves that so many pairs
// follow.
bool StreamDecoder::BeginPairs(Obj& map, std::int32_t& length) {
    length = 0;
    if (!BeginClass([](const ClassInfo& c) { return c.isMap; }, map)) return false;
    Int32(map, "Version");
    if (!Next(map, "Comparer")) return false;
    std::uint8_t t;
    if (!Record(t)) return false;
    if (IsRecord(t, RecordType::MemberReference)) {
        std::int32_t id;
        if (!I32(id)) return false;
        if (id <= 0 || static_cast<std::size_t>(id) >= ids_.size() || ids_[id] != kComparer)
            return GiveUp();
    } else if (IsRecord(t, RecordType::SystemClassWithMembersAndTypes) ||
               IsRecord(t, RecordType::ClassWithId)) {
        // Steps back over the record kind, because BeginClassNamed reads it again. The byte was
        // just consumed, so it is still in the window.
        pos_ -= 1;
        Obj c;
        std::int32_t id = 0;
        static const std::string kComparerName = dotnet::StringComparerName();
        if (!BeginClassNamed(kComparerName, c, &id) || !Done(c)) return GiveUp();
        ids_[id] = kComparer;  // shared by every map: later maps refer back to it
    } else if (!IsRecord(t, RecordType::ObjectNull)) {
        return GiveUp();
    }
    Int32(map, "HashSize");
    if (!ok_) return false;
    if (Done(map)) return true;  // a map that never held an entry has no pair array
    if (!Next(map, "KeyValuePairs") || !Record(t)) return false;
    std::int32_t id;
    if (IsRecord(t, RecordType::BinaryArray)) {
        std::uint8_t kind, elem;
        std::int32_t rank;
        // The conditions run in stream order. Kind and rank are tested before the length, since
        // only a plain one-dimensional array has exactly one length and no lower bounds.
        if (!I32(id) || !U8(kind) || !I32(rank) || kind != 0 || rank != 1 || !I32(length) ||
            !U8(elem))
            return GiveUp();
        PrimitiveType p;
        if (elem != static_cast<std::uint8_t>(BinaryType::SystemClass) &&
            elem != static_cast<std::uint8_t>(BinaryType::Class) &&
            elem != static_cast<std::uint8_t>(BinaryType::Object))
            return GiveUp();
        // The element class name is skipped; Pair checks the class of each element instead.
        if (!TypeInfo(static_cast<BinaryType>(elem), p)) return false;
    } else if (IsRecord(t, RecordType::ArraySingleObject)) {
        if (!I32(id) || !I32(length)) return false;
    } else {
        return GiveUp();
    }
    if (length < 0) return GiveUp();
    return NewId(id, kObject);
}

// Reads one pair up to the first member of its value, which the caller must read completely before
// asking for the next pair. The value has to be an inline object of the given class; a null or a
// reference is refused, as is a null key.
bool StreamDecoder::Pair(std::string_view valueClass, std::string& key, Obj& value) {
    Obj pair;
    if (!BeginClass([](const ClassInfo& c) { return c.isPair; }, pair)) return false;
    if (!Next(pair, "key")) return false;
    std::string_view k;
    bool null = true;
    std::int64_t run = 0;
    if (!StringValue(k, null, false, run) || null) return GiveUp();
    key.assign(k);  // before the next read moves the bytes
    return Next(pair, "value") && Done(pair) && BeginClassNamed(valueClass, value);
}

}  // namespace platform::codec
