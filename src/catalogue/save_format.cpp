#include "catalogue/save_format.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "catalogue/saved_members.hpp"
#include "platform/codec/deflate.hpp"
#include "platform/codec/dotnet_collections.hpp"
#include "platform/codec/nrbf_reader.hpp"
#include "platform/codec/nrbf_writer.hpp"
#include "platform/codec/stream_decoder.hpp"
#include "story/serie.hpp"

namespace morvane {

using platform::codec::BinaryType;
using platform::codec::ClassDef;
using platform::codec::CollectionWriter;
using platform::codec::GraphDecoder;
using platform::codec::MemberDef;
using platform::codec::Node;
using platform::codec::NrbfWriter;
using platform::codec::PrimitiveType;

namespace {

// Writes the records depth first from their member tables; each class shape is defined on
// first use.
class RecordWriter {
public:
    explicit RecordWriter(std::string& out) : w_(out) {
        out.reserve(1 << 16);
        w_.Header();
        lib_ = w_.Library(SaveFormat::kLibrary);
        c_.emplace(w_, lib_, std::string(SaveFormat::kLibrary));
    }

    template <class Root>
    void WriteRoot(const Root& root) {
        WriteObject(root);
        w_.End();
    }

private:
    template <class T>
    struct Handle {
        std::optional<NrbfWriter::ClassHandle> h;
    };
    struct Handles : Handle<User>,
                     Handle<SerieInfo>,
                     Handle<SeasonInfo>,
                     Handle<EpisodeInfo>,
                     Handle<Serie>,
                     Handle<Episode>,
                     Handle<Passage>,
                     Handle<Var> {};

    template <class M>
    MemberDef Def(std::string_view name) const {
        std::string n(name);
        if constexpr (kSavedString<M>)
            return MemberDef::String(std::move(n));
        else if constexpr (std::is_same_v<M, std::int32_t>)
            return MemberDef::Primitive(std::move(n), PrimitiveType::Int32);
        else if constexpr (std::is_same_v<M, bool>)
            return MemberDef::Primitive(std::move(n), PrimitiveType::Boolean);
        else if constexpr (std::is_enum_v<M>)
            return c_->ClassMember(std::move(n), SavedEnum<M>::name);
        else if constexpr (kSavedList<M>)
            return c_->StringListMember(std::move(n));
        else
            return c_->StringMapMember(std::move(n), Saved<typename SavedMap<M>::Value>::name);
    }

    template <class T>
    void WriteObject(const T& record) {
        auto& cls = static_cast<Handle<T>&>(handles_).h;
        if (!cls) {
            ClassDef def{std::string(Saved<T>::name), lib_, {}};
            ForEachSavedMember<T>([&](const auto& m) {
                using M = std::remove_cvref_t<decltype(record.*m.field)>;
                def.members.push_back(Def<M>(m.name));
            });
            cls = w_.DefineClass(def);
        }
        w_.BeginClass(*cls);
        ForEachSavedMember<T>([&](const auto& m) { WriteValue(record.*m.field); });
    }

    template <class M>
    void WriteValue(const M& v) {
        if constexpr (kSavedString<M>)
            w_.String(v);
        else if constexpr (std::is_same_v<M, std::int32_t>)
            w_.Int32(v);
        else if constexpr (std::is_same_v<M, bool>)
            w_.Boolean(v);
        else if constexpr (std::is_enum_v<M>)
            c_->Enum(SavedEnum<M>::name, static_cast<std::int32_t>(v));
        else if constexpr (kSavedList<M>)
            c_->StringList(v);
        else {
            // A map of string keys to records of one class, in the map's order.
            constexpr std::string_view valueClass = Saved<typename SavedMap<M>::Value>::name;
            c_->BeginStringMap(valueClass, v.size());
            for (const auto& [key, value] : v) {
                c_->MapKey(valueClass, key);
                WriteObject(value);
            }
        }
    }

    NrbfWriter w_;
    std::int32_t lib_ = 0;
    std::optional<CollectionWriter> c_;
    Handles handles_;
};

platform::codec::Schema MakeSchema() {
    using platform::codec::Schema;
    Schema s;
    const std::string lib(SaveFormat::kLibrary);
    s.Accept(platform::codec::RecordType::SerializedStreamHeader);
    std::vector<std::string> mapped;  // the classes maps hold
    for (const std::string_view c :
         {Saved<SerieInfo>::name, Saved<SeasonInfo>::name, Saved<EpisodeInfo>::name,
          Saved<Episode>::name, Saved<Passage>::name, Saved<Var>::name})
        mapped.emplace_back(c);
    platform::codec::DeclareStandardRecords(s, mapped, lib);
    for (const std::string_view c :
         {Saved<User>::name, Saved<SerieInfo>::name, Saved<SeasonInfo>::name,
          Saved<EpisodeInfo>::name, Saved<Serie>::name, Saved<Episode>::name, Saved<Passage>::name,
          Saved<Var>::name, SavedEnum<Variables::EpisodeState>::name,
          SavedEnum<Variables::PassageType>::name, SavedEnum<Variables::VariableType>::name})
        s.AcceptClass(std::string(c), lib);
    return s;
}

const platform::codec::Schema& SaveSchema() {
    static const platform::codec::Schema schema = MakeSchema();
    return schema;
}

template <typename M>
auto Reserve(M& map) {
    return [&map](std::size_t n) { map.reserve(n); };
}

// Maps a decoded stream onto the records from their member tables, for either decoder: the
// graph (any form, faults with their byte offset) or the direct one (our own layout only).
template <typename D>
class RecordReader {
public:
    using Obj = typename D::Obj;
    explicit RecordReader(D& d) : d_(d) {}

    template <class T>
    void Read(Obj& n, T& record) {
        ForEachSavedMember<T>([&](const auto& m) { ReadValue(n, m.name, record.*m.field); });
    }

private:
    template <class M>
    void ReadValue(Obj& n, std::string_view member, M& out) {
        if constexpr (kSavedString<M>)
            d_.String(n, member, out);
        else if constexpr (std::is_same_v<M, std::int32_t>)
            out = d_.Int32(n, member);
        else if constexpr (std::is_same_v<M, bool>)
            out = d_.Boolean(n, member);
        else if constexpr (std::is_enum_v<M>)
            out = static_cast<M>(d_.Enum(n, member, SavedEnum<M>::name));
        else if constexpr (kSavedList<M>) {
            // The records hold no null entries: a null keeps its place as "".
            out.clear();
            for (auto& s : d_.StringList(n, member))
                out.push_back(s ? std::move(*s) : std::string());
        } else {
            // A key seen twice is damage, as the reference runtime treats it.
            d_.StringMap(n, member, Saved<typename SavedMap<M>::Value>::name, Reserve(out),
                         [&](const std::string& key, Obj& v) {
                             const auto [it, fresh] = out.try_emplace(key);
                             if (fresh) Read(v, it->second);
                             return fresh;
                         });
        }
    }

    D& d_;
};

// Our own layout maps directly onto the records; false (nothing said) when the stream takes
// any other form or is damaged.
template <typename Record>
bool ReadDirect(platform::codec::StreamDecoder& d, Record& out, std::string_view className) {
    platform::codec::StreamDecoder::Obj root;
    if (!d.Root(className, root)) return false;
    Record record;
    RecordReader<platform::codec::StreamDecoder>(d).Read(root, record);
    if (!d.Finish(root)) return false;
    out = std::move(record);
    return true;
}

// Any form the format allows, with the fault and its byte offset when it fails.
template <typename Record>
bool ReadGraph(std::string_view stream, Record& out, std::string_view className,
               std::string* error) {
    // Copies of shared strings may add up to a few times the stream, never more.
    const std::size_t budget = 16 * stream.size() + (1 << 20);
    platform::codec::Graph g;
    const auto r = g.Read(stream, SaveSchema());
    if (!r) {
        if (error) *error = r.Describe();
        return false;
    }
    const Node root = g.Root();
    if (root.kind() != Node::Kind::Class || root.className() != className) {
        if (error)
            *error = "at byte " + std::to_string(root.offset()) + ": the root object is not a " +
                     std::string(className);
        return false;
    }
    GraphDecoder d(g, budget);
    g.Claim(root);
    Record record;
    RecordReader<GraphDecoder>(d).Read(root, record);
    if (!d.ok()) {
        if (error) *error = d.result().Describe();
        return false;
    }
    out = std::move(record);
    return true;
}

template <typename Record>
bool DeserializeAs(std::string_view stream, Record& out, std::string_view className,
                   std::string* error) {
    platform::codec::StreamDecoder direct(stream, SaveSchema());
    return ReadDirect(direct, out, className) || ReadGraph(stream, out, className, error);
}

std::string CompressedFault(std::size_t at, const std::string& what) {
    return "at byte " + std::to_string(at) + " of the compressed data: " + what;
}

// Inflates from `rest` onto the end of `stream` until it holds `upTo` bytes or the data ends.
constexpr std::size_t kPiece = 256 * 1024;
void InflateInto(platform::codec::Inflater& inflater, std::string_view& rest, std::string& stream,
                 std::size_t upTo) {
    while (stream.size() < upTo && !inflater.finished() && inflater.error().empty()) {
        const std::size_t had = stream.size();
        const std::size_t room = std::min(upTo - had, kPiece);
        stream.resize(had + room);
        const std::size_t n = inflater.Fill(rest, stream.data() + had, room);
        stream.resize(had + n);
        if (n == 0) break;
    }
}

// Inflates and decodes in one pass, so the inflated stream is never held whole. A file that
// does not read that way takes the general reader over the whole stream, which names the
// fault; damaged compressed data, or a stream already wrong in its first piece, is refused
// before the rest is inflated.
template <typename Record>
bool LoadAs(std::string_view file, Record& out, std::string_view className, std::string* error) {
    const auto fail = [&](std::string message) {
        if (error) *error = std::move(message);
        return false;
    };
    if (file.size() > SaveFormat::kMaxFile)
        return fail(CompressedFault(
            0, "a file of " + std::to_string(file.size()) + " bytes is larger than any save"));
    {
        platform::codec::Inflater inflater(SaveFormat::kMaxInflated);
        std::string_view rest = file;
        platform::codec::StreamDecoder direct(
            [&](char* to, std::size_t room) { return inflater.Fill(rest, to, room); }, SaveSchema(),
            8 * file.size());
        Record record;
        if (ReadDirect(direct, record, className) && direct.AtEnd() && inflater.finished() &&
            rest.empty()) {
            out = std::move(record);
            return true;
        }
        if (!inflater.error().empty())
            return fail(CompressedFault(inflater.errorOffset(), inflater.error()));
    }
    constexpr std::size_t kFirstPiece = 1 << 20;
    platform::codec::Inflater inflater(SaveFormat::kMaxInflated);
    std::string_view rest = file;
    std::string stream;
    InflateInto(inflater, rest, stream, kFirstPiece);
    if (inflater.error().empty() && !inflater.finished()) {
        platform::codec::Graph first;
        const auto r = first.Read(stream, SaveSchema());
        if (!r && !r.truncated) return fail(r.Describe() + " (of the inflated stream)");
        // Room up to the cap is only address space until it is written, and growing into it
        // never copies: a stream that reaches the cap costs the cap, not one and a half.
        stream.reserve(SaveFormat::kMaxInflated + kPiece);
        InflateInto(inflater, rest, stream, SIZE_MAX);
    }
    if (!inflater.error().empty())
        return fail(CompressedFault(inflater.errorOffset(), inflater.error()));
    if (!inflater.finished()) return fail(CompressedFault(file.size(), "the stream is truncated"));
    if (!rest.empty())
        return fail(CompressedFault(inflater.consumed(), "bytes follow the end of the stream"));
    if (!ReadGraph(stream, out, className, error)) {
        if (error) *error += " (of the inflated stream)";
        return false;
    }
    return true;
}

}  // namespace

std::string SaveFormat::Serialize(const User& user) {
    std::string out;
    RecordWriter(out).WriteRoot(user);
    return out;
}

std::string SaveFormat::Serialize(const Serie& serie) {
    std::string out;
    RecordWriter(out).WriteRoot(serie);
    return out;
}

bool SaveFormat::Deserialize(std::string_view stream, User& out, std::string* error) {
    return DeserializeAs(stream, out, Saved<User>::name, error);
}

bool SaveFormat::Deserialize(std::string_view stream, Serie& out, std::string* error) {
    return DeserializeAs(stream, out, Saved<Serie>::name, error);
}

bool SaveFormat::Compress(std::string_view stream, std::string& file, std::string* error) {
    file.clear();
    return platform::codec::Deflate(stream, file, error);
}

bool SaveFormat::Decompress(std::string_view file, std::string& stream, std::string* error) {
    stream.clear();
    return platform::codec::Inflate(file, stream, kMaxInflated, error);
}

bool SaveFormat::Load(std::string_view file, User& out, std::string* error) {
    return LoadAs(file, out, Saved<User>::name, error);
}

bool SaveFormat::Load(std::string_view file, Serie& out, std::string* error) {
    return LoadAs(file, out, Saved<Serie>::name, error);
}

}  // namespace morvane
