/*
 * Writes string-keyed maps, string lists and enumeration values as the .NET runtime's own class
 * records, and reads such records back from a parsed graph. The name builders feed the writer, the
 * schema declaration and part of the decoder, so a changed spelling affects both what is written
 * and what is accepted. The writer defines a class shape on first use and reuses its handle;
 * values must follow in the order the shape lists its members. The decoder keeps its first
 * failure, and callers check ok() before using a result.
 */
#include "platform/codec/dotnet_collections.hpp"

#include <algorithm>

namespace platform::codec {

namespace dotnet {

std::string Qualified(std::string_view type, std::string_view library) {
    std::string s = "[";
    s.append(type).append(", ").append(library).append("]");
    return s;
}

namespace {
std::string StringArg() {
    return Qualified("System.String", kCoreLibrary);
}
}  // namespace

// The argument arrives with its own brackets and goes inside a second pair, as in
// Dictionary`2[[System.String, ...],[T, lib]], which keeps the commas within a qualified name
// apart from those between arguments.
std::string StringMapName(std::string_view valueQualified) {
    return "System.Collections.Generic.Dictionary`2[" + StringArg() + "," +
           std::string(valueQualified) + "]";
}

std::string PairName(std::string_view valueQualified) {
    return "System.Collections.Generic.KeyValuePair`2[" + StringArg() + "," +
           std::string(valueQualified) + "]";
}

std::string StringListName() {
    return "System.Collections.Generic.List`1[" + StringArg() + "]";
}

std::string StringComparerName() {
    return "System.Collections.Generic.GenericEqualityComparer`1[" + StringArg() + "]";
}

std::string ComparerInterfaceName() {
    return "System.Collections.Generic.IEqualityComparer`1[" + StringArg() + "]";
}

}  // namespace dotnet

// --- writing -------------------------------------------------------------------------------

std::int32_t CollectionWriter::ListCapacity(std::size_t count) {
    if (count == 0) return 0;
    // Doubles from 4: four entries give 4, five give 8. StringList declares its array with this
    // length, and EndList pads the difference with nulls.
    std::size_t c = 4;
    while (c < count) c *= 2;
    return static_cast<std::int32_t>(c);
}

std::int32_t CollectionWriter::HashSize(std::size_t count) {
    if (count == 0) return 0;
    auto prime = [](std::size_t n) {
        if (n < 2) return false;
        for (std::size_t d = 2; d * d <= n; ++d)
            if (n % d == 0) return false;
        return true;
    };
    // Counts up from at least 3 to the next prime: 1 gives 3, and 8 passes 9 and 10 to give 11.
    std::size_t n = std::max<std::size_t>(3, count);
    while (!prime(n)) ++n;
    return static_cast<std::int32_t>(n);
}

MemberDef CollectionWriter::ClassMember(std::string name, std::string_view className) const {
    // A class of our library carries libraryId_. The map and list members below are system
    // classes, which take no library id and pass 0; a map names our library inside its generic
    // name instead.
    return {std::move(name), BinaryType::Class, PrimitiveType::None, std::string(className),
            libraryId_};
}

MemberDef CollectionWriter::StringMapMember(std::string name, std::string_view valueClass) const {
    const std::string map = dotnet::StringMapName(dotnet::Qualified(valueClass, libraryName_));
    return {std::move(name), BinaryType::SystemClass, PrimitiveType::None, map, 0};
}

MemberDef CollectionWriter::StringListMember(std::string name) const {
    return {std::move(name), BinaryType::SystemClass, PrimitiveType::None, dotnet::StringListName(),
            0};
}

CollectionWriter::MapClasses& CollectionWriter::Map(std::string_view valueClass) {
    // The shapes are defined on the first request for a value class. The returned reference stays
    // valid when other classes are added later, because unordered_map does not move its elements.
    auto it = maps_.find(valueClass);
    if (it != maps_.end()) return it->second;
    const std::string value = dotnet::Qualified(valueClass, libraryName_);
    const std::string mapName = dotnet::StringMapName(value);
    MapClasses c;
    c.pairName = dotnet::PairName(value);
    const MemberDef version{"Version", BinaryType::Primitive, PrimitiveType::Int32, {}, 0};
    const MemberDef comparer{"Comparer", BinaryType::SystemClass, PrimitiveType::None,
                             dotnet::ComparerInterfaceName(), 0};
    const MemberDef hashSize{"HashSize", BinaryType::Primitive, PrimitiveType::Int32, {}, 0};
    const MemberDef pairs{"KeyValuePairs", BinaryType::SystemClass, PrimitiveType::None,
                          c.pairName + "[]", 0};
    // BeginStringMap writes the values in this member order; the two must change together.
    c.full = w_.DefineClass({mapName, 0, {version, comparer, hashSize, pairs}});
    // A map that never held an entry has no pair array, as the runtime writes it.
    c.empty = w_.DefineClass({mapName, 0, {version, comparer, hashSize}});
    c.pair = w_.DefineClass(
        {c.pairName,
         0,
         {{"key", BinaryType::String, PrimitiveType::None, {}, 0},
          {"value", BinaryType::Class, PrimitiveType::None, std::string(valueClass), libraryId_}}});
    return maps_.emplace(std::string(valueClass), std::move(c)).first->second;
}

// Writes the members in shape order and opens the pair array last. The caller then owes exactly
// `count` pairs, each a MapKey followed by a value object; with zero entries the map is already
// complete.
void CollectionWriter::BeginStringMap(std::string_view valueClass, std::size_t count) {
    MapClasses& c = Map(valueClass);
    w_.BeginClass(count == 0 ? c.empty : c.full);
    w_.Int32(static_cast<std::int32_t>(count));  // Version: one change per insertion
    // The default comparer is one object, written once and referenced afterwards.
    if (comparerId_ != 0) {
        w_.Reference(comparerId_);
    } else {
        if (!comparer_) comparer_ = w_.DefineClass({dotnet::StringComparerName(), 0, {}});
        comparerId_ = w_.BeginClass(*comparer_);
    }
    w_.Int32(HashSize(count));
    if (count == 0) return;
    w_.BeginBinaryArray(static_cast<std::int32_t>(count), BinaryType::SystemClass, c.pairName);
}

// Opens a pair and fills its first member; the object the caller writes next becomes the second.
// `valueClass` must be the one given to BeginStringMap, or the pair would not match the array's
// element type.
void CollectionWriter::MapKey(std::string_view valueClass, std::string_view key) {
    w_.BeginClass(Map(valueClass).pair);
    w_.String(key);
}

void CollectionWriter::BeginList(std::size_t count, std::int32_t capacity) {
    if (!list_) {
        list_ =
            w_.DefineClass({dotnet::StringListName(),
                            0,
                            {{"_items", BinaryType::StringArray, PrimitiveType::None, {}, 0},
                             {"_size", BinaryType::Primitive, PrimitiveType::Int32, {}, 0},
                             {"_version", BinaryType::Primitive, PrimitiveType::Int32, {}, 0}}});
    }
    (void)count;
    w_.BeginClass(*list_);
    // This array is the value of _items, so the entries come between this call and EndList, which
    // adds the two numbers that complete the list object.
    w_.BeginStringArray(capacity);
}

void CollectionWriter::EndList(std::size_t count, std::int32_t capacity) {
    // For five entries the capacity is 8: three nulls, then _size 5 and _version 5, one change per
    // append.
    w_.Nulls(capacity - static_cast<std::int32_t>(count));
    w_.Int32(static_cast<std::int32_t>(count));
    w_.Int32(static_cast<std::int32_t>(count));
}

void CollectionWriter::Enum(std::string_view enumClass, std::int32_t value) {
    auto it = enums_.find(enumClass);
    if (it == enums_.end()) {
        const auto h =
            w_.DefineClass({std::string(enumClass),
                            libraryId_,
                            {{"value__", BinaryType::Primitive, PrimitiveType::Int32, {}, 0}}});
        it = enums_.emplace(std::string(enumClass), h).first;
    }
    // Each value is written as an object of its own, not as a reference to an earlier equal one,
    // because GraphDecoder::Enum claims the object and refuses a second use.
    w_.BeginClass(it->second);
    w_.Int32(value);
}

// --- reading -------------------------------------------------------------------------------

void DeclareStandardRecords(Schema& schema, const std::vector<std::string>& valueClasses,
                            std::string_view library) {
    for (const auto t :
         {RecordType::ClassWithId, RecordType::SystemClassWithMembers, RecordType::ClassWithMembers,
          RecordType::SystemClassWithMembersAndTypes, RecordType::ClassWithMembersAndTypes,
          RecordType::BinaryObjectString, RecordType::BinaryArray, RecordType::MemberPrimitiveTyped,
          RecordType::MemberReference, RecordType::ObjectNull, RecordType::MessageEnd,
          RecordType::BinaryLibrary, RecordType::ObjectNullMultiple256,
          RecordType::ObjectNullMultiple, RecordType::ArraySingleObject,
          RecordType::ArraySingleString})
        schema.Accept(t);
    // Accepts the map and pair names built around each value class, but neither the value class
    // itself nor enumeration classes.
    for (const auto& v : valueClasses) {
        const std::string q = dotnet::Qualified(v, library);
        schema.AcceptClass(dotnet::StringMapName(q));
        schema.AcceptClass(dotnet::PairName(q));
    }
    schema.AcceptClass(dotnet::StringListName());
    schema.AcceptClass(dotnet::StringComparerName());
}

GraphDecoder::GraphDecoder(const Graph& g, std::size_t stringBudget)
    : g_(g), budget_(stringBudget) {}

bool GraphDecoder::Fail(std::size_t offset, std::string message) {
    // The first failure is kept, since later ones may merely follow from it. The constant false
    // lets a bool method end with `return Fail(...)`.
    if (result_.ok) {
        result_.ok = false;
        result_.offset = offset;
        result_.message = std::move(message);
    }
    return false;
}

Node GraphDecoder::Object(const Value& v, std::string_view className, std::string_view what) {
    if (!ok()) return Node();
    const Node n = v.object();
    if (n.kind() != Node::Kind::Class ||
        (n.className() != className && !SameTypeName(n.className(), className))) {
        Fail(v.offset(), Describe(what) + " is not an object of class " + std::string(className));
        return Node();
    }
    // A claim succeeds once per object, so a second reference to it, including one from a
    // descendant back to its parent, is refused and decoding cannot run in a cycle.
    if (!g_.Claim(n)) {
        Fail(v.offset(), Describe(what) + " refers to an object already used elsewhere");
        return Node();
    }
    return n;
}

// A member name, or a description when it starts with '#'.
std::string GraphDecoder::Describe(std::string_view what) {
    if (!what.empty() && what[0] == '#') return std::string(what.substr(1));
    return "member \"" + std::string(what) + "\"";
}

Value GraphDecoder::Need(const Node& owner, std::string_view member) {
    // The failure carries the owner's offset, as there is no member to point at. The missing value
    // is still returned, so callers test ok() before using it.
    Value v = owner.Member(member);
    if (v.kind() == Value::Kind::Missing && ok())
        Fail(owner.offset(), "class " + std::string(owner.className()) + " has no member \"" +
                                 std::string(member) + "\"");
    return v;
}

Node GraphDecoder::Object(const Node& owner, std::string_view member, std::string_view className) {
    const Value v = Need(owner, member);
    if (!ok()) return Node();
    return Object(v, className, member);
}

std::optional<std::string> GraphDecoder::TakeString(const Value& v, std::string_view what) {
    // nullopt stands for a null string and for a failure alike; ok() tells them apart.
    if (v.IsNull()) return std::nullopt;
    const auto s = v.String();
    if (!s) {
        Fail(v.offset(), Describe(what) + " is not a string");
        return std::nullopt;
    }
    // Shared strings are copied at each use: bound the total against a blown-up graph.
    if (!Charge(s->size(), v.offset())) return std::nullopt;
    return std::string(*s);
}

bool GraphDecoder::Charge(std::size_t bytes, std::size_t offset) {
    // Compared before subtracting, so the unsigned budget cannot wrap: with 10 left, a charge of
    // 12 fails and leaves 10.
    if (bytes > budget_) return Fail(offset, "the records add up to more than the stream can hold");
    budget_ -= bytes;
    return true;
}

std::optional<std::string> GraphDecoder::NullableString(const Node& owner,
                                                        std::string_view member) {
    const Value v = Need(owner, member);
    if (!ok()) return std::nullopt;
    return TakeString(v, member);
}

std::int32_t GraphDecoder::Int32(const Node& owner, std::string_view member) {
    const Value v = Need(owner, member);
    if (!ok()) return 0;
    const auto i = v.Int32();
    if (!i) {
        Fail(v.offset(), "member \"" + std::string(member) + "\" is not a 32-bit integer");
        return 0;
    }
    return *i;
}

bool GraphDecoder::Boolean(const Node& owner, std::string_view member) {
    const Value v = Need(owner, member);
    if (!ok()) return false;
    const auto b = v.Boolean();
    if (!b) {
        Fail(v.offset(), "member \"" + std::string(member) + "\" is not a boolean");
        return false;
    }
    return *b;
}

std::int32_t GraphDecoder::Enum(const Node& owner, std::string_view member,
                                std::string_view enumClass) {
    const Node e = Object(owner, member, enumClass);
    if (!ok()) return 0;
    // The number is returned as stored, without a comparison against the enumeration's known
    // values.
    return Int32(e, "value__");
}

std::vector<std::optional<std::string>> GraphDecoder::StringList(const Node& owner,
                                                                 std::string_view member) {
    std::vector<std::optional<std::string>> out;
    const Value lv = Need(owner, member);
    if (!ok() || lv.IsNull()) return out;  // a null list reads as an empty one
    const Node list = Object(lv, dotnet::StringListName(), member);
    if (!ok()) return out;
    const std::int32_t size = Int32(list, "_size");
    const Value itemsValue = Need(list, "_items");
    if (!ok()) return out;
    const Node items = itemsValue.object();
    if (items.kind() != Node::Kind::Array || !g_.Claim(items)) {
        Fail(itemsValue.offset(), "member \"_items\" of a list is not an array of its own");
        return out;
    }
    // _size counts the entries in use, the array length is the capacity. The sign is tested first,
    // as the cast would turn -1 into a huge number.
    if (size < 0 || static_cast<std::size_t>(size) > items.length()) {
        Fail(list.offset(), "list size " + std::to_string(size) + " exceeds its capacity " +
                                std::to_string(items.length()));
        return out;
    }
    // A run of nulls is one record whatever its count: the entries it stands for are paid
    // for before they are made.
    if (!Charge(static_cast<std::size_t>(size) * sizeof(out[0]), list.offset())) return out;
    out.reserve(static_cast<std::size_t>(size));
    items.ForEachRun([&](const Value& v, std::size_t count) {
        // Stopping at _size drops the padding: with size 2 and a capacity of 4 holding "a" and a
        // run of three nulls, the run adds one entry and its other two are ignored.
        for (std::size_t k = 0; k < count && out.size() < static_cast<std::size_t>(size); ++k) {
            if (!ok()) return;
            out.push_back(TakeString(v, "#a list entry"));
        }
    });
    return out;
}

Node GraphDecoder::MapEntries(const Node& owner, std::string_view member) {
    const Value mv = Need(owner, member);
    // An invalid node comes back for a failure and for an empty map alike; StringMap ends quietly
    // on either, leaving ok() to tell which it was.
    if (!ok()) return Node();
    const Node map = mv.object();
    // The name's prefix is enough here, because MapEntry checks the class of each value object.
    if (map.kind() != Node::Kind::Class ||
        !map.className().starts_with("System.Collections.Generic.Dictionary`2[")) {
        Fail(mv.offset(), Describe(member) + " is not a map");
        return Node();
    }
    if (!g_.Claim(map)) {
        Fail(mv.offset(), Describe(member) + " refers to a map used elsewhere");
        return Node();
    }
    // Read with Member, not Need, because the shape written for an empty map leaves this member
    // out.
    const Value pairsValue = map.Member("KeyValuePairs");
    if (pairsValue.kind() == Value::Kind::Missing || pairsValue.IsNull()) return Node();  // empty
    const Node pairs = pairsValue.object();
    if (pairs.kind() != Node::Kind::Array || !g_.Claim(pairs)) {
        Fail(pairsValue.offset(), "the entries of a map are not an array of their own");
        return Node();
    }
    return pairs;
}

bool GraphDecoder::MapEntry(const Value& v, std::string_view valueClass, std::string& key,
                            Node& value) {
    const Node pair = v.object();
    if (pair.kind() != Node::Kind::Class ||
        !pair.className().starts_with("System.Collections.Generic.KeyValuePair`2[") ||
        !g_.Claim(pair)) {
        return Fail(v.offset(), "a map entry is not a key/value pair of its own");
    }
    const Value k = Need(pair, "key");
    if (!ok()) return false;
    auto s = TakeString(k, "#a map key");
    if (!ok()) return false;
    // With ok() holding, an empty optional can only mean a null string, which is no key.
    if (!s) return Fail(k.offset(), "a map key is null");
    key = std::move(*s);
    // The key has been replaced by now even if the value fails, so both outputs count only when
    // the result is true.
    value = Object(pair, "value", valueClass);
    return ok();
}

}  // namespace platform::codec
