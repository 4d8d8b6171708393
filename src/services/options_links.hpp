#pragma once
#include <string>
#include <string_view>

namespace morvane {

// The addresses the options panel opens: support mail, the social page, the terms and the
// privacy policy at the root of the maker's web site.
struct OptionsLinks {
    static constexpr const char* kConditions = "term_and_conditions_quorvel.pdf";
    static constexpr const char* kPolicy = "privacy_policy_quorvel.pdf";

    // URL escaping in which a space becomes "%20", never "+" (a "+" of the text is "%2B").
    static std::string MyEscapeURL(std::string_view url);
    // "mailto:" + address + "?subject=" + escaped empty subject + "&body=" + escaped empty body.
    static std::string Mail(const std::string& supportMail);
    // A document at the root of the web host (which ends in a slash or gets one).
    static std::string Document(const std::string& webHost, const std::string& name);
};

}  // namespace morvane
