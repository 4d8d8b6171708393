#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/codec/nrbf_reader.hpp"
#include "platform/codec/nrbf_writer.hpp"

namespace platform::codec {

// Names of the format's reference runtime, so that any conforming decoder reads our maps,
// lists and enumerations.
namespace dotnet {
inline constexpr std::string_view kCoreLibrary =
    "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
std::string Qualified(std::string_view type, std::string_view library);  // "[T, lib]"
std::string StringMapName(std::string_view valueQualified);
std::string PairName(std::string_view valueQualified);
std::string StringListName();
std::string StringComparerName();
std::string ComparerInterfaceName();
}  // namespace dotnet

// Writes the runtime's standard records for string-keyed maps, string lists and enumerations,
// defining each class shape once per writer.
class CollectionWriter {
public:
    CollectionWriter(NrbfWriter& w, std::int32_t libraryId, std::string libraryName)
        : w_(w), libraryId_(libraryId), libraryName_(std::move(libraryName)) {}

    // A map from string to objects of `valueClass` (one of our library): writes the map
    // header; then for each entry call MapKey and write the value object.
    void BeginStringMap(std::string_view valueClass, std::size_t count);
    void MapKey(std::string_view valueClass, std::string_view key);

    // A list of strings; null entries write as nulls.
    template <typename Range>
    void StringList(const Range& items);

    // An enumeration value of our library.
    void Enum(std::string_view enumClass, std::int32_t value);

    // A member of a class in our library, typed as an object of `className` there.
    MemberDef ClassMember(std::string name, std::string_view className) const;
    MemberDef StringMapMember(std::string name, std::string_view valueClass) const;
    MemberDef StringListMember(std::string name) const;

    // Capacity a list grown by one append at a time would have for `count` entries.
    static std::int32_t ListCapacity(std::size_t count);
    // Bucket count the runtime would report for a map of `count` entries (a prime).
    static std::int32_t HashSize(std::size_t count);

private:
    struct MapClasses {
        NrbfWriter::ClassHandle full, empty, pair;
        std::string pairName;
    };
    MapClasses& Map(std::string_view valueClass);
    void BeginList(std::size_t count, std::int32_t capacity);
    void ListString(std::string_view s) { w_.String(s); }
    void ListString(const std::string& s) { w_.String(std::string_view(s)); }
    void ListString(const std::optional<std::string>& s) { w_.String(s); }
    void EndList(std::size_t count, std::int32_t capacity);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    template <typename V>
    using ByName = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

    NrbfWriter& w_;
    std::int32_t libraryId_;
    std::string libraryName_;
    ByName<MapClasses> maps_;
    ByName<NrbfWriter::ClassHandle> enums_;
    std::optional<NrbfWriter::ClassHandle> list_, comparer_;
    std::int32_t comparerId_ = 0;
};

template <typename Range>
void CollectionWriter::StringList(const Range& items) {
    const std::size_t count = std::size(items);
    const std::int32_t capacity = ListCapacity(count);
    BeginList(count, capacity);
    for (const auto& s : items) ListString(s);
    EndList(count, capacity);
}

// Maps a read graph onto records: checks kinds and classes, claims every object once (shared
// or cyclic objects are refused), bounds the bytes of strings it copies, and keeps the first
// failure with its byte offset.
class GraphDecoder {
public:
    using Obj = const Node;

    explicit GraphDecoder(const Graph& g, std::size_t stringBudget);

    bool ok() const { return result_.ok; }
    const ReadResult& result() const { return result_; }
    bool Fail(std::size_t offset, std::string message);

    // The object of `className` that `v` holds, claimed; invalid (and failed) otherwise.
    Node Object(const Value& v, std::string_view className, std::string_view what);
    Node Object(const Node& owner, std::string_view member, std::string_view className);

    std::optional<std::string> NullableString(const Node& owner, std::string_view member);
    // Into a field: a null string reads as "" into a plain one.
    void String(const Node& owner, std::string_view member, std::string& out) {
        auto s = NullableString(owner, member);
        out = s ? std::move(*s) : std::string();
    }
    void String(const Node& owner, std::string_view member, std::optional<std::string>& out) {
        out = NullableString(owner, member);
    }
    std::int32_t Int32(const Node& owner, std::string_view member);
    bool Boolean(const Node& owner, std::string_view member);
    std::int32_t Enum(const Node& owner, std::string_view member, std::string_view enumClass);
    // Entries in place, nulls included.
    std::vector<std::optional<std::string>> StringList(const Node& owner, std::string_view member);
    // Calls fn(key, value object) for each entry of a string map member, in stored order,
    // after reserve(number of entries); fn gives false for a key it has seen before, which
    // refuses the map.
    template <typename Reserve, typename F>
    void StringMap(const Node& owner, std::string_view member, std::string_view valueClass,
                   Reserve&& reserve, F&& fn);

private:
    Node MapEntries(const Node& owner, std::string_view member);
    bool MapEntry(const Value& v, std::string_view valueClass, std::string& key, Node& value);
    Value Need(const Node& owner, std::string_view member);
    static std::string Describe(std::string_view what);

public:
    std::optional<std::string> TakeString(const Value& v, std::string_view what);
    // Counts bytes built against the budget; false (and failed at `offset`) past it.
    bool Charge(std::size_t bytes, std::size_t offset);

private:
    const Graph& g_;
    std::size_t budget_;
    ReadResult result_;
};

template <typename Reserve, typename F>
void GraphDecoder::StringMap(const Node& owner, std::string_view member,
                             std::string_view valueClass, Reserve&& reserve, F&& fn) {
    const Node pairs = MapEntries(owner, member);
    if (!ok() || !pairs.valid()) return;
    // Room for the entries the stream holds, not for the length it declares.
    std::size_t stored = 0;
    pairs.ForEachRun([&](const Value&, std::size_t) { ++stored; });
    reserve(stored);
    std::string key;
    Node value;
    pairs.ForEachRun([&](const Value& v, std::size_t) {
        if (ok() && MapEntry(v, valueClass, key, value) && !fn(key, value))
            Fail(v.offset(), "the key \"" + key + "\" appears twice in a map");
    });
}

// Declares the standard classes that CollectionWriter writes for maps of `valueClasses` and
// string lists, plus the record kinds any conforming writer may use for them.
void DeclareStandardRecords(Schema& schema, const std::vector<std::string>& valueClasses,
                            std::string_view library);

}  // namespace platform::codec
