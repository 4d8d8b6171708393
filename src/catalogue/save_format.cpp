#include "catalogue/save_format.hpp"

#include <optional>

#include "catalogue/user.hpp"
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

constexpr std::string_view kEpisodeState = "Variables+EpisodeState";
constexpr std::string_view kPassageType = "Variables+PassageType";
constexpr std::string_view kVariableType = "Variables+VariableType";

MemberDef Str(const char* name) {
    return MemberDef::String(name);
}
MemberDef I32(const char* name) {
    return MemberDef::Primitive(name, PrimitiveType::Int32);
}
MemberDef Bool(const char* name) {
    return MemberDef::Primitive(name, PrimitiveType::Boolean);
}

// Writes the records depth first; each class shape is defined on first use.
class RecordWriter {
public:
    explicit RecordWriter(std::string& out) : w_(out) {
        out.reserve(1 << 16);
        w_.Header();
        lib_ = w_.Library(SaveFormat::kLibrary);
        c_.emplace(w_, lib_, std::string(SaveFormat::kLibrary));
    }

    void Write(const User& u) {
        auto& c = *c_;
        const auto cls = w_.DefineClass(
            {"User",
             lib_,
             {Str("id"), Str("language"), I32("ticket"), Bool("RGPD"), I32("gameTime"),
              c.StringMapMember("D_SerieInfo", "SerieInfo"), Str("lastSerieId")}});
        w_.BeginClass(cls);
        w_.String(u.id);
        w_.String(u.language);
        w_.Int32(u.ticket);
        w_.Boolean(u.RGPD);
        w_.Int32(u.gameTime);
        WriteMap("SerieInfo", u.D_SerieInfo);
        w_.String(u.lastSerieId);
        w_.End();
    }

    void Write(const Serie& s) {
        auto& c = *c_;
        const auto cls = w_.DefineClass(
            {"Serie",
             lib_,
             {Str("id"), Str("idFirstEpisode"), c.StringMapMember("D_Episode", "Episode")}});
        w_.BeginClass(cls);
        w_.String(s.id);
        w_.String(s.idFirstEpisode);
        WriteMap("Episode", s.D_Episode);
        w_.End();
    }

private:
    void Write(const SerieInfo& s) {
        auto& c = *c_;
        if (!serieInfo_) {
            serieInfo_ =
                w_.DefineClass({"SerieInfo",
                                lib_,
                                {Str("id"), Str("name"), Str("description"), I32("numberOfSeason"),
                                 Str("banner"), Str("thumbnail"), c.StringListMember("L_Tags"),
                                 c.StringMapMember("D_SeasonInfo", "SeasonInfo"),
                                 Str("currentSeason"), Str("currentEpisode")}});
        }
        w_.BeginClass(*serieInfo_);
        w_.String(s.id);
        w_.String(s.name);
        w_.String(s.description);
        w_.Int32(s.numberOfSeason);
        w_.String(s.banner);
        w_.String(s.thumbnail);
        c.StringList(s.L_Tags);
        WriteMap("SeasonInfo", s.D_SeasonInfo);
        w_.String(s.currentSeason);
        w_.String(s.currentEpisode);
    }

    void Write(const SeasonInfo& s) {
        auto& c = *c_;
        if (!seasonInfo_) {
            seasonInfo_ = w_.DefineClass(
                {"SeasonInfo",
                 lib_,
                 {Str("id"), Str("idPrevious"), Str("idNext"), Str("name"), Str("description"),
                  I32("position"), c.StringMapMember("D_EpisodeInfo", "EpisodeInfo")}});
        }
        w_.BeginClass(*seasonInfo_);
        w_.String(s.id);
        w_.String(s.idPrevious);
        w_.String(s.idNext);
        w_.String(s.name);
        w_.String(s.description);
        w_.Int32(s.position);
        WriteMap("EpisodeInfo", s.D_EpisodeInfo);
    }

    void Write(const EpisodeInfo& e) {
        auto& c = *c_;
        if (!episodeInfo_) {
            episodeInfo_ = w_.DefineClass(
                {"EpisodeInfo",
                 lib_,
                 {Str("id"), Str("idPrevious"), Str("idNext"), I32("position"), Str("name"),
                  Str("description"), Str("author"), Str("language"),
                  c.StringListMember("L_assetPackages"), Str("xml"),
                  c.ClassMember("state", kEpisodeState), Bool("isFinished"), Str("sizeEpisode")}});
        }
        w_.BeginClass(*episodeInfo_);
        w_.String(e.id);
        w_.String(e.idPrevious);
        w_.String(e.idNext);
        w_.Int32(e.position);
        w_.String(e.name);
        w_.String(e.description);
        w_.String(e.author);
        w_.String(e.language);
        c.StringList(e.L_assetPackages);
        w_.String(e.xml);
        c.Enum(kEpisodeState, static_cast<std::int32_t>(e.state));
        w_.Boolean(e.isFinished);
        w_.String(e.sizeEpisode);
    }

    void Write(const Episode& e) {
        auto& c = *c_;
        if (!episode_) {
            episode_ = w_.DefineClass(
                {"Episode",
                 lib_,
                 {Str("id"), Str("idSeason"), Str("idFirstPassage"), Str("idCurrentPassage"),
                  Bool("isaReplay"), I32("currentChoiceIndex"),
                  c.StringMapMember("D_Passage", "Passage"),
                  c.StringMapMember("D_Global_Current", "Var"),
                  c.StringMapMember("D_Local_Current", "Var"),
                  c.StringMapMember("D_Global_Finish", "Var")}});
        }
        w_.BeginClass(*episode_);
        w_.String(e.id);
        w_.String(e.idSeason);
        w_.String(e.idFirstPassage);
        w_.String(e.idCurrentPassage);
        w_.Boolean(e.isaReplay);
        w_.Int32(e.currentChoiceIndex);
        WriteMap("Passage", e.D_Passage);
        Write(e.D_Global_Current);
        Write(e.D_Local_Current);
        Write(e.D_Global_Finish);
    }

    void Write(const Passage& p) {
        auto& c = *c_;
        if (!passage_) {
            passage_ = w_.DefineClass(
                {"Passage",
                 lib_,
                 {c.ClassMember("type", kPassageType), Str("id"), Str("idPrevious"),
                  c.StringMapMember("D_Global", "Var"), c.StringMapMember("D_Local", "Var")}});
        }
        w_.BeginClass(*passage_);
        c.Enum(kPassageType, static_cast<std::int32_t>(p.type));
        w_.String(p.id);
        w_.String(p.idPrevious);
        Write(p.D_Global);
        Write(p.D_Local);
    }

    void Write(const VarMap& vars) { WriteMap("Var", vars); }

    // A map of string keys to records of one class, in the map's order.
    template <class Map>
    void WriteMap(const char* valueClass, const Map& map) {
        c_->BeginStringMap(valueClass, map.size());
        for (const auto& [key, value] : map) {
            c_->MapKey(valueClass, key);
            Write(value);
        }
    }

    void Write(const Var& v) {
        auto& c = *c_;
        if (!var_) {
            var_ = w_.DefineClass({"Var",
                                   lib_,
                                   {Str("name"), c.ClassMember("type", kVariableType),
                                    Str("valueString"), I32("valueInt"), Bool("valueBool")}});
        }
        w_.BeginClass(*var_);
        w_.String(v.name);
        c.Enum(kVariableType, static_cast<std::int32_t>(v.type));
        w_.String(v.valueString);
        w_.Int32(v.valueInt);
        w_.Boolean(v.valueBool);
    }

    NrbfWriter w_;
    std::int32_t lib_ = 0;
    std::optional<CollectionWriter> c_;
    std::optional<NrbfWriter::ClassHandle> serieInfo_, seasonInfo_, episodeInfo_, episode_,
        passage_, var_;
};

platform::codec::Schema MakeSchema() {
    using platform::codec::Schema;
    Schema s;
    const std::string lib(SaveFormat::kLibrary);
    s.Accept(platform::codec::RecordType::SerializedStreamHeader);
    platform::codec::DeclareStandardRecords(
        s, {"SerieInfo", "SeasonInfo", "EpisodeInfo", "Episode", "Passage", "Var"}, lib);
    for (const char* c :
         {"User", "SerieInfo", "SeasonInfo", "EpisodeInfo", "Serie", "Episode", "Passage", "Var",
          "Variables+EpisodeState", "Variables+PassageType", "Variables+VariableType"})
        s.AcceptClass(c, lib);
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

// Maps a decoded stream onto the records, for either decoder: the graph (any form, faults
// with their byte offset) or the direct one (our own layout only).
template <typename D>
class RecordReader {
public:
    using Obj = typename D::Obj;
    explicit RecordReader(D& d) : d_(d) {}

    void Read(Obj& n, User& u) {
        d_.String(n, "id", u.id);
        d_.String(n, "language", u.language);
        u.ticket = d_.Int32(n, "ticket");
        u.RGPD = d_.Boolean(n, "RGPD");
        u.gameTime = d_.Int32(n, "gameTime");
        d_.StringMap(n, "D_SerieInfo", "SerieInfo", Reserve(u.D_SerieInfo),
                     [&](const std::string& key, Obj& v) {
                         Read(v, u.D_SerieInfo.try_emplace(key).first->second);
                     });
        d_.String(n, "lastSerieId", u.lastSerieId);
    }

    void Read(Obj& n, Serie& s) {
        d_.String(n, "id", s.id);
        d_.String(n, "idFirstEpisode", s.idFirstEpisode);
        d_.StringMap(n, "D_Episode", "Episode", Reserve(s.D_Episode),
                     [&](const std::string& key, Obj& v) {
                         Read(v, s.D_Episode.try_emplace(key).first->second);
                     });
    }

private:
    std::vector<std::string> Texts(Obj& n, std::string_view member) {
        std::vector<std::string> out;
        for (auto& s : d_.StringList(n, member))
            if (s) out.push_back(std::move(*s));
        return out;
    }

    void Read(Obj& n, SerieInfo& s) {
        d_.String(n, "id", s.id);
        d_.String(n, "name", s.name);
        d_.String(n, "description", s.description);
        s.numberOfSeason = d_.Int32(n, "numberOfSeason");
        d_.String(n, "banner", s.banner);
        d_.String(n, "thumbnail", s.thumbnail);
        s.L_Tags = Texts(n, "L_Tags");
        d_.StringMap(n, "D_SeasonInfo", "SeasonInfo", Reserve(s.D_SeasonInfo),
                     [&](const std::string& key, Obj& v) {
                         Read(v, s.D_SeasonInfo.try_emplace(key).first->second);
                     });
        d_.String(n, "currentSeason", s.currentSeason);
        d_.String(n, "currentEpisode", s.currentEpisode);
    }

    void Read(Obj& n, SeasonInfo& s) {
        d_.String(n, "id", s.id);
        d_.String(n, "idPrevious", s.idPrevious);
        d_.String(n, "idNext", s.idNext);
        d_.String(n, "name", s.name);
        d_.String(n, "description", s.description);
        s.position = d_.Int32(n, "position");
        d_.StringMap(n, "D_EpisodeInfo", "EpisodeInfo", Reserve(s.D_EpisodeInfo),
                     [&](const std::string& key, Obj& v) {
                         Read(v, s.D_EpisodeInfo.try_emplace(key).first->second);
                     });
    }

    void Read(Obj& n, EpisodeInfo& e) {
        d_.String(n, "id", e.id);
        d_.String(n, "idPrevious", e.idPrevious);
        d_.String(n, "idNext", e.idNext);
        e.position = d_.Int32(n, "position");
        d_.String(n, "name", e.name);
        d_.String(n, "description", e.description);
        d_.String(n, "author", e.author);
        d_.String(n, "language", e.language);
        e.L_assetPackages = Texts(n, "L_assetPackages");
        d_.String(n, "xml", e.xml);
        e.state = static_cast<Variables::EpisodeState>(d_.Enum(n, "state", kEpisodeState));
        e.isFinished = d_.Boolean(n, "isFinished");
        d_.String(n, "sizeEpisode", e.sizeEpisode);
    }

    void Read(Obj& n, Episode& e) {
        d_.String(n, "id", e.id);
        d_.String(n, "idSeason", e.idSeason);
        d_.String(n, "idFirstPassage", e.idFirstPassage);
        d_.String(n, "idCurrentPassage", e.idCurrentPassage);
        e.isaReplay = d_.Boolean(n, "isaReplay");
        e.currentChoiceIndex = d_.Int32(n, "currentChoiceIndex");
        d_.StringMap(n, "D_Passage", "Passage", Reserve(e.D_Passage),
                     [&](const std::string& key, Obj& v) {
                         Read(v, e.D_Passage.try_emplace(key).first->second);
                     });
        Read(n, "D_Global_Current", e.D_Global_Current);
        Read(n, "D_Local_Current", e.D_Local_Current);
        Read(n, "D_Global_Finish", e.D_Global_Finish);
    }

    void Read(Obj& n, Passage& p) {
        p.type = static_cast<Variables::PassageType>(d_.Enum(n, "type", kPassageType));
        d_.String(n, "id", p.id);
        d_.String(n, "idPrevious", p.idPrevious);
        Read(n, "D_Global", p.D_Global);
        Read(n, "D_Local", p.D_Local);
    }

    void Read(Obj& owner, std::string_view member, VarMap& vars) {
        d_.StringMap(owner, member, "Var", Reserve(vars), [&](const std::string& key, Obj& n) {
            Var& v = vars.try_emplace(key).first->second;
            d_.String(n, "name", v.name);
            v.type = static_cast<Variables::VariableType>(d_.Enum(n, "type", kVariableType));
            d_.String(n, "valueString", v.valueString);
            v.valueInt = d_.Int32(n, "valueInt");
            v.valueBool = d_.Boolean(n, "valueBool");
        });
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

// Inflates and decodes in one pass, so the inflated stream is never held whole; a file that
// does not read that way (another writer's layout, damage) takes the whole-stream path, which
// names the fault.
template <typename Record>
bool LoadAs(std::string_view file, Record& out, std::string_view className, std::string* error) {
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
    }
    std::string stream;
    if (!SaveFormat::Decompress(file, stream, error)) return false;
    if (!ReadGraph(stream, out, className, error)) {
        if (error) *error += " (of the inflated stream)";
        return false;
    }
    return true;
}

}  // namespace

std::string SaveFormat::Serialize(const User& user) {
    std::string out;
    RecordWriter(out).Write(user);
    return out;
}

std::string SaveFormat::Serialize(const Serie& serie) {
    std::string out;
    RecordWriter(out).Write(serie);
    return out;
}

bool SaveFormat::Deserialize(std::string_view stream, User& out, std::string* error) {
    return DeserializeAs(stream, out, "User", error);
}

bool SaveFormat::Deserialize(std::string_view stream, Serie& out, std::string* error) {
    return DeserializeAs(stream, out, "Serie", error);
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
    return LoadAs(file, out, "User", error);
}

bool SaveFormat::Load(std::string_view file, Serie& out, std::string* error) {
    return LoadAs(file, out, "Serie", error);
}

}  // namespace morvane
