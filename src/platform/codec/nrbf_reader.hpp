#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/codec/nrbf_types.hpp"

namespace platform::codec {

// Compares type names without the version, culture and key token of their libraries.
bool SameTypeName(std::string_view a, std::string_view b);

// What a caller expects to find in a stream: the record kinds and the classes it accepts.
// Anything else is refused with its byte offset. `library` empty means the runtime's own
// library; otherwise it is compared by its simple name (up to the first comma).
struct Schema {
    struct Class {
        std::string name;
        std::string library;
    };
    std::uint32_t records = 0;
    std::vector<Class> classes;
    std::size_t maxDepth = 64;  // nesting of inline objects

    Schema& Accept(RecordType t) {
        records |= 1u << static_cast<unsigned>(t);
        return *this;
    }
    Schema& AcceptClass(std::string name, std::string library = {}) {
        classes.push_back({std::move(name), std::move(library)});
        return *this;
    }
    // Every record kind of the format except remoting calls.
    Schema& AcceptAllRecords();
    bool Accepts(RecordType t) const { return (records >> static_cast<unsigned>(t)) & 1u; }
    // Whether a class record of this name and library (empty: the runtime's) is expected.
    bool Declares(std::string_view name, std::string_view library) const;
};

// Outcome of a read: parsing never throws; a failure names the byte offset.
struct ReadResult {
    bool ok = true;
    std::size_t offset = 0;
    std::string message;
    // The stream ran out (or could not hold what it declared): more bytes might have read.
    bool truncated = false;
    explicit operator bool() const { return ok; }
    std::string Describe() const;
};

class Graph;
class Node;

// A member or array element value. A missing member reads as kind Missing.
class Value {
public:
    enum class Kind : std::uint8_t { Missing, Null, Primitive, Object };
    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    PrimitiveType primitive() const { return prim_; }
    std::size_t offset() const { return offset_; }
    std::optional<std::int32_t> Int32() const;
    std::optional<std::int64_t> Int64() const;  // any integer primitive that fits
    std::optional<bool> Boolean() const;
    std::optional<double> Double() const;  // Single or Double
    Node object() const;                   // an invalid Node unless kind Object
    std::optional<std::string_view> String() const;

private:
    friend class Graph;
    friend class Node;
    const Graph* graph_ = nullptr;
    Kind kind_ = Kind::Missing;
    PrimitiveType prim_ = PrimitiveType::None;
    std::size_t offset_ = 0;
    std::uint64_t bits_ = 0;
};

// An object of the graph: a string, a class instance or an array.
class Node {
public:
    enum class Kind : std::uint8_t { Invalid, String, Class, Array };
    Node() = default;
    bool valid() const { return kind() != Kind::Invalid; }
    Kind kind() const;
    std::size_t offset() const;
    std::int32_t id() const;
    std::uint32_t index() const { return index_; }

    std::string_view string() const;
    std::string_view className() const;
    std::string_view libraryName() const;
    std::size_t memberCount() const;
    std::string_view memberName(std::size_t i) const;
    BinaryType memberType(std::size_t i) const;
    Value member(std::size_t i) const;
    Value Member(std::string_view name) const;

    std::size_t length() const;  // array elements, null runs included
    // Calls fn(index, Value) for each element in order, nulls of runs one by one.
    template <typename F>
    void ForEach(F&& fn) const;
    // Calls fn(Value, count) per stored entry: a run of nulls is one call.
    template <typename F>
    void ForEachRun(F&& fn) const;

private:
    friend class Graph;
    friend class Value;
    Node(const Graph* g, std::uint32_t i) : graph_(g), index_(i) {}
    const Graph* graph_ = nullptr;
    std::uint32_t index_ = 0;
};

// A parsed stream. Strings point into the bytes given to Read, which must outlive the graph.
class Graph {
public:
    ReadResult Read(std::string_view bytes, const Schema& schema);
    Node Root() const;
    std::size_t objectCount() const { return objs_.size(); }
    // Marks an object as taken by a mapping; false if it was taken before, so that a graph
    // whose objects are shared or cyclic cannot be expanded into an unbounded tree.
    bool Claim(const Node& n) const;

private:
    friend class Node;
    friend class Value;
    struct Obj {
        Node::Kind kind;
        std::uint32_t offset;
        std::int32_t id;
        std::uint32_t a, b, c;  // String: data, size; Class: class, first value; Array: below
        std::uint32_t d;        // Array: first value in a, value count in b, length in c
    };
    struct Val {
        Value::Kind kind;
        PrimitiveType prim;
        bool nullRun;
        bool ref;  // an object id still to be resolved
        std::uint32_t offset;
        std::uint64_t bits;  // primitive bytes, object index, or the count of a null run
    };
    struct Member {
        std::string_view name;
        BinaryType type;
        PrimitiveType prim;
    };
    struct ClassRec {
        std::string_view name;
        std::string_view library;
        std::uint32_t firstMember, memberCount;
        bool typed;
    };
    class Parser;

    Value MakeValue(const Val& v) const;

    std::string_view bytes_;
    std::vector<Obj> objs_;
    std::vector<Val> vals_;
    std::vector<Member> members_;
    std::vector<ClassRec> classes_;
    std::uint32_t root_ = 0;
    bool hasRoot_ = false;
    mutable std::vector<std::uint8_t> claimed_;
};

template <typename F>
void Node::ForEachRun(F&& fn) const {
    if (kind() != Kind::Array) return;
    const auto& o = graph_->objs_[index_];
    for (std::uint32_t i = 0; i < o.b; ++i) {
        const auto& v = graph_->vals_[o.a + i];
        fn(graph_->MakeValue(v), v.nullRun ? static_cast<std::size_t>(v.bits) : std::size_t{1});
    }
}

template <typename F>
void Node::ForEach(F&& fn) const {
    std::size_t index = 0;
    ForEachRun([&](const Value& v, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) fn(index++, v);
    });
}

}  // namespace platform::codec
