#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/element.hpp"
#include "platform/ui/picture.hpp"

namespace platform {

// A screen layout read from JSON (format in docs/ui.md): the element tree, its named templates
// and the references a controller binds by name.
struct LayoutDocument {
    std::string file;
    std::unique_ptr<Element> root;
    std::map<std::string, std::unique_ptr<Element>, std::less<>> templates;
    std::map<std::string, std::string, std::less<>> references;  // reference -> element name
};

// Builds a layout a few elements at a time, so a screen can load over several frames.
class LayoutBuilder {
public:
    // `folder` is where a "base" layout the text names is read from.
    LayoutBuilder(std::string_view text, std::string file, std::filesystem::path folder = {});
    ~LayoutBuilder();
    LayoutBuilder(const LayoutBuilder&) = delete;
    LayoutBuilder& operator=(const LayoutBuilder&) = delete;

    // Builds up to `budget` elements; true once finished or failed.
    bool Step(std::size_t budget);
    float progress() const;  // 0..1
    bool failed() const { return !error_.empty(); }
    // "FILE: element "A/B": what is wrong".
    const std::string& error() const { return error_; }
    LayoutDocument Take();

    // Where layouts get their pictures by name; by default an empty picture of that name.
    static void SetPictureSource(std::function<PicturePtr(const std::string&)> source);

private:
    struct State;
    void Finish();
    std::unique_ptr<State> s_;
    std::string error_;
};

// Reads a whole layout at once; nullopt with `error` set when it is malformed.
std::optional<LayoutDocument> LoadLayoutText(std::string_view text, std::string file,
                                             std::string* error);
std::optional<LayoutDocument> LoadLayoutFile(const std::filesystem::path& path, std::string* error);

// A deep copy of a template, components and behaviours included, as the last child of `parent`.
Element& Instantiate(const Element& templ, Element& parent);

}  // namespace platform
