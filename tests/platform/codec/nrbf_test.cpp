/*
 * Tests the reader and writer of the .NET binary serialization format from three sides. Hand-laid
 * byte streams are read into a Graph and inspected node by node; Box values go through Write and
 * Read and must come back equal; damaged or malicious streams must be refused with a message and
 * an offset. A Schema states which records and classes a stream may contain. Reading has two
 * stages: Graph parses the records and resolves references, then GraphDecoder maps nodes to values
 * and reports its own errors.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec/dotnet_collections.hpp"
#include "platform/codec/nrbf_reader.hpp"
#include "platform/codec/nrbf_writer.hpp"

using namespace platform::codec;

namespace {

const std::string kLib = "Lib, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";

// Builds a stream byte by byte, as the reference runtime lays its records out.
struct Bytes {
    // Each method appends to s and returns the object, so the calls chain in stream order. Nothing
    // is checked, which lets the tests below write malformed records as easily as valid ones.
    std::string s;
    Bytes& U8(int v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& I32(std::int32_t v) {
        // Little-endian, lowest byte first: 300 (0x12C) becomes 2C 01 00 00, and -1 becomes four
        // FF bytes.
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& Str(std::string_view v) {
        // The length goes out in groups of seven bits, lowest first, with the high bit set while
        // more follow. A length of 200 gives C8 01; anything below 128 takes one byte. It counts
        // bytes, not characters.
        auto n = static_cast<std::uint32_t>(v.size());
        while (n >= 0x80) {
            U8(static_cast<int>((n & 0x7F) | 0x80));
            n >>= 7;
        }
        U8(static_cast<int>(n));
        s.append(v);
        return *this;
    }
    // Record type 0, then the root object's id, the header id, and format version 1.0 as two
    // integers. The root defaults to 1, so the main object of a stream usually gets id 1.
    Bytes& Header(std::int32_t root = 1) { return U8(0).I32(root).I32(-1).I32(1).I32(0); }
    Bytes& Library(std::int32_t id, std::string_view name) { return U8(12).I32(id).Str(name); }
    Bytes& String(std::int32_t id, std::string_view v) { return U8(6).I32(id).Str(v); }
    Bytes& Ref(std::int32_t id) { return U8(9).I32(id); }
    Bytes& Null() { return U8(10); }
    Bytes& End() { return U8(11); }
};

// Accepts the record types broadly but limits classes to Tiny and the standard collection types
// around it, so a refusal of another class comes from the class check.
Schema TinySchema() {
    Schema s;
    s.AcceptAllRecords();
    s.AcceptClass("Tiny", kLib);
    DeclareStandardRecords(s, {"Tiny"}, kLib);
    return s;
}

// A tiny class with a string and an integer, the way the runtime writes it.
Bytes TinyClass(std::int32_t id, std::string_view name, std::int32_t n) {
    // The string takes id + 100, so object 1 brings string 101 and object 8 brings 108. Ids in one
    // stream must not repeat, and callers have to keep clear of both.
    Bytes b;
    b.U8(5).I32(id).Str("Tiny").I32(2).Str("name").Str("n");
    b.U8(1).U8(0).U8(8);  // member types: String, Primitive(Int32)
    b.I32(2);             // library id
    b.String(id + 100, name).I32(n);
    return b;
}

TEST(NrbfReference, TinyClassWithAString) {
    Bytes b;
    b.Header().Library(2, kLib);
    b.s += TinyClass(1, "hello", 42).s;
    b.End();
    Graph g;
    const Schema schema = TinySchema();
    // The second Read runs only when the assertion fails, to produce the message.
    ASSERT_TRUE(g.Read(b.s, schema)) << g.Read(b.s, schema).Describe();
    const Node root = g.Root();
    ASSERT_EQ(root.kind(), Node::Kind::Class);
    EXPECT_EQ(root.className(), "Tiny");
    EXPECT_EQ(root.libraryName(), kLib);
    EXPECT_EQ(root.Member("name").String(), "hello");
    EXPECT_EQ(root.Member("n").Int32(), 42);
    // Asking for a member the class lacks yields a Missing value instead of an error.
    EXPECT_EQ(root.Member("absent").kind(), Value::Kind::Missing);
}

// A map of two entries as the runtime writes it: the members point forward to objects that
// follow at the top level, the comparer and the pair array included.
TEST(NrbfReference, MapOfTwoEntriesWithForwardReferences) {
    const std::string tiny = dotnet::Qualified("Tiny", kLib);
    const std::string pair = dotnet::PairName(tiny);
    Bytes b;
    b.Header();
    // Record type 4 is a system class: unlike type 5 it carries no library id after the member
    // types.
    b.U8(4).I32(1).Str(dotnet::StringMapName(tiny)).I32(4);
    b.Str("Version").Str("Comparer").Str("HashSize").Str("KeyValuePairs");
    // First one type byte per member, then the extra information in the same order: 0 (primitive)
    // is followed by a primitive type, 3 (system class) by a class name.
    b.U8(0).U8(3).U8(0).U8(3);
    b.U8(8).Str(dotnet::ComparerInterfaceName()).U8(8).Str(pair + "[]");
    // The four values in member order: version 2, comparer in object 3, hash size 3, pairs in
    // object 4. Neither object has appeared yet, so the reader must settle references after the
    // records are read.
    b.I32(2).Ref(3).I32(3).Ref(4);
    b.U8(4).I32(3).Str(dotnet::StringComparerName()).I32(0);  // the comparer, no members
    // The pair array: a general array record of one dimension.
    b.U8(7).I32(4).U8(0).I32(1).I32(2).U8(3).Str(pair);
    // The value's type names library 2, whose own record comes only after the array. A reader that
    // demanded libraries up front would reject this stream.
    b.U8(4).I32(5).Str(pair).I32(2).Str("key").Str("value").U8(1).U8(4).Str("Tiny").I32(2);
    b.String(6, "zeta").Ref(8);
    // Only the new id 9 and the id 5 of an earlier class are written; names and types are taken
    // from 5, and the values follow directly.
    b.U8(1).I32(9).I32(5).String(10, "alpha").Ref(11);  // second pair: ClassWithId
    b.Library(2, kLib);
    b.s += TinyClass(8, "first", 1).s;
    b.U8(1).I32(11).I32(8).String(12, "second").I32(2);
    b.End();

    Graph g;
    const Schema schema = TinySchema();
    const ReadResult r = g.Read(b.s, schema);
    ASSERT_TRUE(r) << r.Describe();
    std::vector<std::pair<std::string, std::string>> seen;
    const Node map = g.Root();
    ASSERT_TRUE(g.Claim(map));
    const Node pairs = map.Member("KeyValuePairs").object();
    ASSERT_EQ(pairs.length(), 2u);
    pairs.ForEach([&](std::size_t, const Value& v) {
        const Node p = v.object();
        const Node value = p.Member("value").object();
        seen.emplace_back(std::string(*p.Member("key").String()),
                          std::string(*value.Member("name").String()));
    });
    // Array order, not key order: "zeta" stays ahead of "alpha".
    const std::vector<std::pair<std::string, std::string>> expected = {{"zeta", "first"},
                                                                       {"alpha", "second"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(map.Member("HashSize").Int32(), 3);
}

// A list of strings: capacity 4, three entries (one a reference to an earlier string), one
// null slot.
TEST(NrbfReference, ListOfStrings) {
    Bytes list;
    list.Header();
    list.U8(4)
        .I32(1)
        .Str(dotnet::StringListName())
        .I32(3)
        .Str("_items")
        .Str("_size")
        .Str("_version");
    // Type 6 is a string array and needs no extra information, so the two 8s belong to _size and
    // _version.
    list.U8(6).U8(0).U8(0).U8(8).U8(8);
    list.Ref(2).I32(3).I32(3);
    // Record type 17 is a string array, here with id 2 and four slots. The third slot refers to
    // string 3, so "a" is seen twice though it is written once.
    list.U8(17).I32(2).I32(4).String(3, "a").String(4, "b").Ref(3).U8(10);
    list.End();
    Graph g;
    const Schema schema = TinySchema();
    const ReadResult r = g.Read(list.s, schema);
    ASSERT_TRUE(r) << r.Describe();
    const Node items = g.Root().Member("_items").object();
    ASSERT_EQ(items.length(), 4u);
    std::vector<std::optional<std::string>> got;
    items.ForEach([&](std::size_t, const Value& v) {
        // The null test must come first, since String() is dereferenced without a further check.
        got.push_back(v.IsNull() ? std::nullopt : std::optional<std::string>(*v.String()));
    });
    const std::vector<std::optional<std::string>> expected = {"a", "b", "a", std::nullopt};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(g.Root().Member("_size").Int32(), 3);
}

// --- round trips through the writer ------------------------------------------------------

enum class Kind : std::int32_t { Plain = 0, Fancy = 1, Odd = -7 };

// The defaulted comparison also compares children in sequence, so a round trip that reordered the
// map would fail.
struct Box {
    std::optional<std::string> name;
    std::int32_t count = 0;
    bool flag = false;
    Kind kind = Kind::Plain;
    std::vector<std::optional<std::string>> tags;
    std::vector<std::pair<std::string, Box>> children;  // a map in insertion order
    bool operator==(const Box&) const = default;
};

// Values carry no names in the stream, so these calls must follow the member order given to
// DefineClass in Write. The map's size is announced before its entries, and exactly that many key
// and value pairs must follow. Children are written by recursion with the same class handle.
void WriteBox(NrbfWriter& w, CollectionWriter& c, NrbfWriter::ClassHandle cls, const Box& b) {
    w.BeginClass(cls);
    w.String(b.name);
    w.Int32(b.count);
    w.Boolean(b.flag);
    c.Enum("Box+Kind", static_cast<std::int32_t>(b.kind));
    c.StringList(b.tags);
    c.BeginStringMap("Box", b.children.size());
    for (const auto& [k, v] : b.children) {
        c.MapKey("Box", k);
        WriteBox(w, c, cls, v);
    }
}

std::string Write(const Box& b) {
    std::string out;
    // The writer appends to out, which must outlive it. The order matters: header, library, class
    // definition, root object, end.
    NrbfWriter w(out);
    w.Header();
    const auto lib = w.Library(kLib);
    CollectionWriter c(w, lib, kLib);
    // This list fixes the member order for WriteBox and the names that ReadBox looks up. Adding a
    // member means changing all three.
    const auto cls = w.DefineClass(
        {"Box",
         lib,
         {MemberDef::String("name"), MemberDef::Primitive("count", PrimitiveType::Int32),
          MemberDef::Primitive("flag", PrimitiveType::Boolean), c.ClassMember("kind", "Box+Kind"),
          c.StringListMember("tags"), c.StringMapMember("children", "Box")}});
    WriteBox(w, c, cls, b);
    w.End();
    return out;
}

// Narrower than TinySchema: there is no blanket acceptance of records, so a type the writer starts
// to use may have to be declared here. The enumeration counts as a class of its own.
Schema BoxSchema() {
    Schema s;
    DeclareStandardRecords(s, {"Box"}, kLib);
    s.Accept(RecordType::SerializedStreamHeader);
    s.AcceptClass("Box", kLib).AcceptClass("Box+Kind", kLib);
    return s;
}

// Does not check for errors between members. The decoder remembers a failure, so the returned Box
// means something only once d.ok() has been tested, as Read does at the end.
Box ReadBox(GraphDecoder& d, const Node& n) {
    Box b;
    b.name = d.NullableString(n, "name");
    b.count = d.Int32(n, "count");
    b.flag = d.Boolean(n, "flag");
    b.kind = static_cast<Kind>(d.Enum(n, "kind", "Box+Kind"));
    b.tags = d.StringList(n, "tags");
    d.StringMap(
        n, "children", "Box", [](std::size_t) {},
        [&](std::string key, const Node& v) {
            b.children.emplace_back(std::move(key), ReadBox(d, v));
            return true;
        });
    return b;
}

// Parse failures and decoding failures both return nullopt and fill error. A root that cannot be
// claimed or is not a Box returns nullopt with error untouched.
std::optional<Box> Read(const std::string& bytes, std::string* error = nullptr) {
    Graph g;
    const ReadResult r = g.Read(bytes, BoxSchema());
    if (!r) {
        if (error) *error = r.Describe();
        return std::nullopt;
    }
    GraphDecoder d(g, 64 * bytes.size() + 1024);
    const Node root = g.Root();
    // Claiming the root marks it as used before its members are visited. A child map that points
    // back to the root is then refused instead of recursing forever.
    if (!g.Claim(root) || root.className() != "Box") return std::nullopt;
    Box b = ReadBox(d, root);
    if (!d.ok()) {
        if (error) *error = d.result().Describe();
        return std::nullopt;
    }
    return b;
}

Box Leaf(std::string name) {
    Box b;
    b.name = std::move(name);
    return b;
}

TEST(NrbfRoundTrip, KeepsEveryMemberAndOrder) {
    Box shared;
    shared.name = "same";
    shared.tags = {"same", "same", std::string("same")};
    shared.children = {{"same", Leaf("same")}, {"other", Leaf("same")}};

    Box ordered;
    for (const char* k : {"z", "a", "m", "b", "y", "c", "x"})
        ordered.children.push_back({k, Leaf(k)});

    Box nested;
    // The third entry is filled in on the next line, giving maps two levels below the root. An
    // empty map and a map with content thus occur in one stream.
    nested.children = {{"one", ordered}, {"two", shared}, {"three", Box{}}};
    nested.children[2].second.children = {{"deep", Leaf("d")}};

    struct Case {
        const char* name;
        Box box;
    };
    Box nulls;
    nulls.tags = {std::nullopt, "x", std::nullopt};
    // A .NET list with a backing array of four slots is full at four items and must grow for a
    // fifth, so the two cases sit on either side of that step.
    Box atCapacity;
    atCapacity.tags = {"a", "b", "c", "d"};
    Box beyond;
    beyond.tags = {"a", "b", "c", "d", "e"};
    Box big;
    // 300 tags but only 17 different texts, "0" to "16", so the list consists mostly of repeated
    // strings.
    for (int i = 0; i < 300; ++i) big.tags.push_back(std::to_string(i % 17));
    Box enums;
    enums.kind = Kind::Odd;
    // The smallest 32-bit integer, written as a subtraction because the literal 2147483648 does
    // not fit an int.
    enums.count = -2147483647 - 1;
    enums.flag = true;
    enums.children = {{"f", Box{std::nullopt, 1, false, Kind::Fancy, {}, {}}}};
    Box unicode;
    // The text is 10 bytes long in UTF-8, so with the 200 letters the length is 210 and its prefix
    // is D2 01.
    unicode.name = "\xc3\xa9t\xc3\xa9 \xe2\x80\x94 ";
    unicode.name->append(200, 'q');  // a length prefix of two bytes

    const Case cases[] = {
        {"empty", Box{}},           {"null strings", nulls},
        {"shared strings", shared}, {"map order", ordered},
        {"nested maps", nested},    {"list at capacity", atCapacity},
        {"list beyond", beyond},    {"long list", big},
        {"enumerations", enums},    {"utf-8 and long", unicode},
    };
    for (const auto& c : cases) {
        const std::string bytes = Write(c.box);
        std::string error;
        const auto back = Read(bytes, &error);
        ASSERT_TRUE(back) << c.name << ": " << error;
        EXPECT_EQ(*back, c.box) << c.name;
    }
}

TEST(NrbfRoundTrip, WritesRepeatedShapesAndStringsOnce) {
    Box b;
    for (int i = 0; i < 50; ++i) {
        std::string key = "k";
        key += std::to_string(i);
        b.children.push_back({key, Leaf("same name")});
    }
    const std::string bytes = Write(b);
    // One full class record for Box, later ones point back (ClassWithId); the repeated name
    // is written once.
    std::size_t names = 0;
    for (std::size_t p = bytes.find("same name"); p != std::string::npos;
         p = bytes.find("same name", p + 1))
        ++names;
    EXPECT_EQ(names, 1u);
    std::size_t boxRecords = 0;
    // Looks for the length byte 3, the name, and the low byte of the member count 6, which tells a
    // class record from a mere mention of the type. The literal is split because B is a hex digit
    // and would otherwise join the escape.
    for (std::size_t p = bytes.find("\x03"
                                    "Box\x06");
         p != std::string::npos; p = bytes.find("\x03"
                                                "Box\x06",
                                                p + 1))
        ++boxRecords;
    EXPECT_EQ(boxRecords, 1u);
}

// --- hostile input -----------------------------------------------------------------------

TEST(NrbfHostile, EveryTruncationFailsCleanly) {
    Box b = Leaf("x");
    b.tags = {"t", std::nullopt};
    b.children = {{"c", Leaf("y")}};
    const std::string bytes = Write(b);
    // Stops one short of the full length, so the longest prefix lacks only the MessageEnd byte and
    // must still fail.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        Graph g;
        const ReadResult r = g.Read(std::string_view(bytes).substr(0, n), BoxSchema());
        EXPECT_FALSE(r) << "prefix " << n;
        // The reported offset may point at the end of the prefix but not past it.
        EXPECT_LE(r.offset, n);
    }
}

TEST(NrbfHostile, EveryByteFlipIsReadOrRefused) {
    Box b = Leaf("x");
    b.tags = {"t", std::nullopt, "u"};
    b.children = {{"c", Leaf("y")}, {"d", Leaf("x")}};
    const std::string bytes = Write(b);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // 0x07 and 0x0A are record types used above, and 0x7F and 0x80 lie on either side of the
        // length prefix's continuation bit. Some changes leave a valid stream, so no result is
        // expected; going through Read exercises the decoder as well.
        for (const int v : {0x00, 0x01, 0x07, 0x0A, 0x7F, 0x80, 0xFF}) {
            std::string m = bytes;
            m[i] = static_cast<char>(v);
            std::string error;
            (void)Read(m, &error);  // must neither crash nor hang
        }
    }
}

// An empty fragment means the stream must be accepted; otherwise it is a piece of the expected
// message.
struct HostileCase {
    const char* name;
    Bytes bytes;
    const char* fragment;
};

TEST(NrbfHostile, RefusesWithTheOffset) {
    const auto tinyHead = [] {
        Bytes b;
        b.Header().Library(2, kLib);
        return b;
    };
    std::vector<HostileCase> cases;
    {
        Bytes b = tinyHead();
        b.U8(5).I32(1).Str("Evil").I32(0).I32(2).End();
        cases.push_back({"undeclared class", b, "class \"Evil\" is not expected"});
    }
    {
        Bytes b = tinyHead();
        b.U8(5).I32(1).Str("Tiny").I32(2).Str("name").Str("n").U8(1).U8(0).U8(8).I32(2);
        // The four length bytes decode to 268435455, a well-formed prefix for far more text than
        // the single byte left.
        b.U8(6).I32(3).U8(0xFF).U8(0xFF).U8(0xFF).U8(0x7F).End();
        cases.push_back({"string longer than the stream", b, "ends inside a string"});
    }
    {
        Bytes b = tinyHead();
        // Each member name takes at least one byte, so this count can be refused before anything
        // is reserved for it.
        b.U8(5).I32(1).Str("Tiny").I32(0x7FFFFFFF).End();
        cases.push_back({"member count", b, "exceeds the bytes that remain"});
    }
    {
        Bytes b;
        // Two slots, but a run of three nulls.
        b.Header().U8(16).I32(1).I32(2).U8(13).U8(3).End();
        cases.push_back({"null run past its array", b, "overflows its array"});
    }
    {
        Bytes b;
        b.Header().U8(16).I32(1).I32(0x7FFFFFFF).U8(14).I32(0x7FFFFFFF).End();
        cases.push_back({"huge array of nulls is no allocation", b, ""});
    }
    {
        Bytes b;
        // 0x40000000 integers of four bytes make 2 to the power of 32 bytes. A 32-bit product
        // would wrap to 0 and pass the check, so the size has to be computed more widely.
        b.Header().U8(15).I32(1).I32(0x40000000).U8(8).End();
        cases.push_back({"primitive array longer than the stream", b, "exceeds the bytes"});
    }
    {
        Bytes b;
        b.Header().U8(16).I32(1).I32(1).Ref(77).End();
        cases.push_back({"dangling reference", b, "never defines"});
    }
    {
        Bytes b;
        b.Header().U8(1).I32(1).I32(5).End();
        cases.push_back({"ClassWithId to nothing", b, "no earlier class record"});
    }
    {
        Bytes b;
        b.Header();
        // The one element of each array is the next array, which gives 1000 levels. A depth limit
        // must stop this before recursion exhausts the stack.
        for (int i = 0; i < 1000; ++i) b.U8(16).I32(i + 1).I32(1);
        cases.push_back({"arrays nested a thousand deep", b, "nested deeper than"});
    }
    {
        Bytes b;
        b.Header().String(1, "a").String(1, "b").End();
        cases.push_back({"id defined twice", b, "defined twice"});
    }
    {
        Bytes b;
        b.Header(9).String(1, "a").End();
        cases.push_back({"no root", b, "root object 9"});
    }
    {
        Bytes b;
        b.Header().String(1, "a");
        cases.push_back({"no message end", b, "before its MessageEnd"});
    }
    {
        Bytes b;
        // Written by hand because Header() always puts version 1.0.
        b.U8(0).I32(1).I32(-1).I32(2).I32(0).End();
        cases.push_back({"format version", b, "version 2.0"});
    }
    {
        Bytes b;
        // Refused even though TinySchema accepts all records, so that blanket acceptance does not
        // extend to type 21.
        b.Header().U8(21).End();
        cases.push_back({"remoting call", b, "not accepted"});
    }
    const Schema schema = TinySchema();
    for (const auto& c : cases) {
        Graph g;
        const ReadResult r = g.Read(c.bytes.s, schema);
        if (*c.fragment == 0) {
            // Allowed, but must not have sized anything from the count.
            EXPECT_TRUE(r) << c.name << ": " << r.Describe();
            continue;
        }
        EXPECT_FALSE(r) << c.name;
        EXPECT_NE(r.message.find(c.fragment), std::string::npos) << c.name << ": " << r.Describe();
        // An offset equal to the stream's size is allowed, since an error may be found at the very
        // end.
        EXPECT_LT(r.offset, c.bytes.s.size() + 1) << c.name;
    }
}

TEST(NrbfHostile, SharedAndCyclicObjectsAreRefusedByTheDecoder) {
    // A Box whose children map holds the root itself: mapping it would never end.
    const std::string pair = dotnet::PairName(dotnet::Qualified("Box", kLib));
    Bytes b;
    b.Header().Library(2, kLib);
    b.U8(5)
        .I32(1)
        .Str("Box")
        .I32(6)
        .Str("name")
        .Str("count")
        .Str("flag")
        .Str("kind")
        .Str("tags")
        .Str("children");
    // Six type bytes, one per member, then extra information for those that need it: Int32 (8),
    // Boolean (1), the enumeration with its library, and the two collection class names. The
    // string member adds nothing.
    b.U8(1)
        .U8(0)
        .U8(0)
        .U8(4)
        .U8(3)
        .U8(3)
        .U8(8)
        .U8(1)
        .Str("Box+Kind")
        .I32(2)
        .Str(dotnet::StringListName())
        .Str(dotnet::StringMapName(dotnet::Qualified("Box", kLib)));
    b.I32(2);
    b.Null().I32(0).U8(0);
    // An enumeration travels as a class with the single Int32 member value__.
    b.U8(5).I32(3).Str("Box+Kind").I32(1).Str("value__").U8(0).U8(8).I32(2).I32(0);
    b.Null();
    b.U8(4)
        .I32(4)
        .Str(dotnet::StringMapName(dotnet::Qualified("Box", kLib)))
        .I32(4)
        .Str("Version")
        .Str("Comparer")
        .Str("HashSize")
        .Str("KeyValuePairs")
        .U8(0)
        .U8(3)
        .U8(0)
        .U8(3)
        .U8(8)
        .Str(dotnet::ComparerInterfaceName())
        .U8(8)
        .Str(pair + "[]");
    // Version 1, no comparer, hash size 3; the pair array then follows in place instead of through
    // a reference.
    b.I32(1).Null().I32(3);
    b.U8(7).I32(5).U8(0).I32(1).I32(1).U8(3).Str(pair);
    b.U8(4).I32(6).Str(pair).I32(2).Str("key").Str("value").U8(1).U8(4).Str("Box").I32(2);
    // The value refers to object 1, the root. As a reference this is legal, so the graph can be
    // read, and the refusal comes when the decoder meets the claimed root again.
    b.String(7, "self").Ref(1);
    b.End();
    std::string error;
    EXPECT_FALSE(Read(b.s, &error));
    EXPECT_NE(error.find("already used"), std::string::npos) << error;
}

}  // namespace
