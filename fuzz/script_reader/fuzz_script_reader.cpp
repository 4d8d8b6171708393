// Feeds arbitrary bytes to the episode script reader, then runs the variable updates and
// conditions of whatever it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/log.hpp"
#include "story/episode.hpp"
#include "story/script_reader.hpp"
#include "story/variable_ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        platform::Log::SetConsole(false);
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    morvane::Episode episode("e1", "s1");
    morvane::ScriptReader::Options options;
    options.decimalSeparator = (size % 2) ? ',' : '.';
    morvane::ScriptReader reader(options);
    reader.Read(text, episode);
    for (const auto& [id, passage] : episode.D_Passage) {
        for (const auto& update : passage.L_SetVariable) morvane::UpdateVariable(episode, update);
        (void)morvane::ResolveCondition(episode, passage.L_Condition);
    }
    return 0;
}
