/*
 * Turns the stored event statistics and the content index into one HTML page, and checks a
 * request's Authorization header against the admin token. DashboardPage walks series, seasons and
 * episodes, looks up each episode's readers in the counts fetched at the start, and asks the store
 * for that episode's votes. ChoiceShares turns the votes into fractions, which ChoiceFigure draws
 * as bars; EventsPerDay closes the page with one chart for all series. The drawing helpers append
 * to a string they are given, and names and ids pass through Html on their way into it. Checking
 * the token is a separate step: DashboardPage does not do it.
 */
#include "dashboard.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <boost/beast/core/string.hpp>

namespace morvane::tools::server {
namespace {

// Both kinds of quote are escaped because results also land inside attribute values such as
// data-episode. Each input character is looked at once, so the ampersands this adds are not
// escaped again.
std::string Html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Takes a fraction from 0 to 1; the small buffer relies on that range. Each share is rounded
// alone, so three equal options show 33% each and add up to 99%.
std::string Percent(double share) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f%%", share * 100);
    return text;
}

// Takes days since 1970-01-01 UTC: 0 gives 1970-01-01 and 19723 gives 2024-01-01. gmtime_r fills a
// local tm, so concurrent calls share no buffer.
std::string Date(long long day) {
    const std::time_t t = static_cast<std::time_t>(day) * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}

// Collects six bits per character and emits a byte whenever eight are waiting. For "TQ==", T is 19
// and Q is 16, so bits is 1232 with 12 waiting; shifting right by 4 gives 77, "M", and the padding
// ends the loop. A character outside the alphabet gives an empty result, in which HasAdminToken
// then finds no colon.
std::string Base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        const int v = value(c);
        if (v < 0) return "";
        // Old bits run off the top of the unsigned value, which is harmless: at most the low 14
        // are still needed here.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// Differences are gathered without an early exit, so the loop's length follows `given` and not the
// position of the first mismatch. `expected` must not be empty, as its size is the divisor of the
// index; HasAdminToken rejects an empty token first.
bool ConstantTimeEquals(std::string_view given, std::string_view expected) {
    // Wrapping the index would let a repeated token match, "abab" against "ab", so unequal lengths
    // count as a difference from the start.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < given.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i]) ^
                      static_cast<unsigned char>(expected[i % expected.size()]);
    }
    return difference == 0;
}

// One choice passage: a bar per option, its share written beside it.
void ChoiceFigure(std::string& page, const std::string& episodeId, const std::string& choiceId,
                  const nlohmann::ordered_json& shares) {
    // Each option takes a row 26 units high, and the viewBox grows with the number of rows.
    const int rows = static_cast<int>(shares.size());
    page += "<figure class=\"choice\" data-episode=\"" + Html(episodeId) + "\" data-choice=\"" +
            Html(choiceId) + "\"><figcaption>" + Html(choiceId) + "</figcaption>";
    page += "<svg viewBox=\"0 0 320 " + std::to_string(rows * 26) +
            "\" role=\"img\" aria-label=\"shares of the options of " + Html(choiceId) + "\">";
    for (int i = 0; i < rows; ++i) {
        const double share = shares[i].get<double>();
        const int y = i * 26;
        page += "<g class=\"option\" data-option=\"" + std::to_string(i) + "\">";
        page += "<text x=\"0\" y=\"" + std::to_string(y + 17) + "\">Option " +
                std::to_string(i + 1) + "</text>";
        page += "<rect class=\"track\" x=\"70\" y=\"" + std::to_string(y + 4) +
                "\" width=\"200\" height=\"16\" rx=\"3\"/>";
        // The full track is 200 units; adding 0.5 before the cast rounds to nearest, so a share of
        // 1/3 gives 67.
        page += "<rect class=\"bar\" x=\"70\" y=\"" + std::to_string(y + 4) + "\" width=\"" +
                std::to_string(static_cast<int>(share * 200 + 0.5)) + "\" height=\"16\" rx=\"3\"/>";
        page += "<text class=\"share\" x=\"278\" y=\"" + std::to_string(y + 17) + "\">" +
                Percent(share) + "</text></g>";
    }
    page += "</svg></figure>";
}

void EventsPerDay(std::string& page, const DashboardCounts& counts) {
    page += "<section><h2>Events per day</h2>";
    if (counts.eventsPerDay.empty()) {
        page += "<p>No events yet.</p></section>";
        return;
    }
    // Starting at 1 keeps the division below from dividing by zero.
    long long most = 1;
    for (const auto& [day, events] : counts.eventsPerDay) most = std::max(most, events);
    const int width = 28, height = 140;
    // Room for 30 days whatever the count, the latest at the right, so bars keep one width.
    constexpr int kDays = 30;
    page += "<svg class=\"days\" viewBox=\"0 0 " + std::to_string(width * kDays + 10) + " " +
            std::to_string(height + 40) + "\" role=\"img\" aria-label=\"events per day\">";
    // Two days start at 5 + 28 * 28 = 789, leaving the left side blank. More than 30 entries would
    // start left of the viewBox and be cut off.
    int x = 5 + width * (kDays - static_cast<int>(counts.eventsPerDay.size()));
    for (const auto& [day, events] : counts.eventsPerDay) {
        // The busiest day fills the 140 units; with a peak of 200, a day of 50 events gets 35.
        // Bars hang from y = 140 - h + 14, so they all end at 154.
        const int h = static_cast<int>(static_cast<double>(events) / most * height + 0.5);
        page += "<g class=\"day\" data-day=\"" + Date(day) + "\" data-events=\"" +
                std::to_string(events) + "\"><title>" + Date(day) + ": " + std::to_string(events) +
                " events</title>";
        page += "<rect class=\"bar\" x=\"" + std::to_string(x + 3) + "\" y=\"" +
                std::to_string(height - h + 14) + "\" width=\"" + std::to_string(width - 6) +
                "\" height=\"" + std::to_string(h) + "\"/>";
        page += "<text class=\"count\" x=\"" + std::to_string(x + width / 2) + "\" y=\"" +
                std::to_string(height - h + 10) + "\">" + std::to_string(events) + "</text>";
        page += "<text class=\"date\" x=\"" + std::to_string(x + width / 2) + "\" y=\"" +
                std::to_string(height + 30) + "\">" + Date(day).substr(5) + "</text></g>";
        x += width;
    }
    page += "</svg></section>";
}

// The class names must match those written by the drawing code. Font sizes inside an SVG count in
// viewBox units, so labels scale with the drawing.
constexpr const char* kStyle = R"css(
body{font-family:system-ui,sans-serif;margin:0 auto;padding:1rem;max-width:60rem;color:#1d2330;
background:#f7f7f4;line-height:1.4}
h1{font-size:1.6rem}h2{margin-top:2rem;border-bottom:2px solid #c9ccd4}
table{border-collapse:collapse;width:100%;background:#fff}
th,td{padding:.35rem .5rem;border-bottom:1px solid #e1e3e8;text-align:left}
.n{text-align:right;font-variant-numeric:tabular-nums}
.choices{display:grid;grid-template-columns:repeat(auto-fill,minmax(17rem,1fr));gap:.75rem}
figure{margin:0;background:#fff;padding:.5rem;border-radius:6px}
figcaption{font-weight:600;margin-bottom:.25rem}
svg{width:100%;height:auto;font-size:13px}
.track{fill:#e7e9ee}.bar{fill:#3a6ea5}.share{font-weight:600}
.days text{text-anchor:middle;font-size:11px}
@media (max-width:40rem){body{padding:.5rem}th,td{padding:.25rem}}
)css";

}  // namespace

// With three options in the script and picks {0: 3, 2: 1, 5: 2}, index 5 is dropped, four readers
// remain and the shares are 0.75, 0 and 0.25. With a null episode the highest index picked sets
// the number of options, here six. Each passage in `votes` must have at least one pick, since the
// last one is read unconditionally.
nlohmann::ordered_json ChoiceShares(const ChoiceVoteMap& votes, const EpisodeEntry* episode) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [choiceId, picks] : votes) {
        // The script says how many options a choice has; picks of options it no longer
        // has (an older script) are left out of the shares.
        long long options = picks.rbegin()->first + 1;
        if (episode) {
            auto it = episode->optionCounts.find(choiceId);
            if (it == episode->optionCounts.end()) continue;
            options = it->second;
        }
        long long readers = 0;
        for (const auto& [index, count] : picks) {
            if (index < options) readers += count;
        }
        // Votes may all be for dropped options; skipping the passage avoids a division by zero and
        // an empty figure.
        if (readers == 0) continue;
        auto& shares = doc[choiceId] = nlohmann::ordered_json::array();
        for (long long i = 0; i < options; ++i) {
            auto it = picks.find(i);
            shares.push_back(it == picks.end() ? 0.0 : static_cast<double>(it->second) / readers);
        }
    }
    return doc;
}

// An absent header reads as empty, matches neither scheme and is refused.
bool HasAdminToken(const Request& request, std::string_view token) {
    if (token.empty()) return false;
    const auto header = View(request[http::field::authorization]);
    // The scheme is case-insensitive ("bearer", "BASIC"), its parameters follow one space.
    const auto space = header.find(' ');
    // With no space, `space` is npos and the minimum makes the whole header the scheme.
    const boost::beast::string_view scheme(header.data(), std::min(space, header.size()));
    const auto credentials =
        space == std::string_view::npos ? std::string_view() : header.substr(space + 1);
    std::string given;
    if (boost::beast::iequals(scheme, "Bearer")) {
        given = credentials;
    } else if (boost::beast::iequals(scheme, "Basic")) {
        const auto pair = Base64Decode(credentials);
        // The first colon ends the user name, which is ignored; later colons belong to the
        // password.
        const auto colon = pair.find(':');
        if (colon == std::string::npos) return false;
        given = pair.substr(colon + 1);
    } else {
        return false;
    }
    return ConstantTimeEquals(given, token);
}

// A store fault at any episode discards the page built so far. A finished page is never empty, so
// callers can tell the two apart.
std::string DashboardPage(const ContentIndex& content, EventStore& events, std::string* error) {
    DashboardCounts counts;
    if (!events.Dashboard(&counts, error)) return "";
    std::string page =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Morvane: readers and choices</title><style>";
    page += kStyle;
    page += "</style></head><body><h1>Readers and choices</h1><p class=\"total\">" +
            std::to_string(events.Count()) + " events stored.</p>";
    for (const auto& series : content.Series()) {
        // Needs at least one language in the series; the first serves as both wanted language and
        // fallback.
        const auto& lang = series.languages.front();
        page += "<section class=\"series\" data-series=\"" + Html(series.slug) + "\"><h2>" +
                Html(Localised(series.name, lang, lang)) + "</h2>";
        page +=
            "<table><thead><tr><th>Season</th><th>Episode</th><th class=\"n\">Started</th>"
            "<th class=\"n\">Finished</th></tr></thead><tbody>";
        // Figures cannot stand between table rows, so they are gathered here and added after the
        // table closes.
        std::string figures;
        for (const auto& season : series.seasons) {
            for (const auto& episode : season.episodes) {
                const auto it = counts.readers.find(episode.id);
                // An episode missing from the counts still gets a row, with 0 and 0.
                const auto [started, finished] =
                    it == counts.readers.end() ? std::pair<long long, long long>{} : it->second;
                page += "<tr data-episode=\"" + Html(episode.id) + "\"><td>" +
                        Html(Localised(season.name, lang, lang)) + "</td><td>" +
                        Html(Localised(episode.name, lang, lang)) +
                        "</td><td class=\"n started\">" + std::to_string(started) +
                        "</td><td class=\"n finished\">" + std::to_string(finished) + "</td></tr>";
                ChoiceVoteMap votes;
                if (!events.ChoiceVotes(episode.id, &votes, error)) return "";
                const auto shares = ChoiceShares(votes, &episode);
                // The table row is already written; only the heading and figures are skipped.
                if (shares.empty()) continue;
                figures += "<h3>" + Html(Localised(episode.name, lang, lang)) +
                           ": choices</h3><div class=\"choices\">";
                for (const auto& [choiceId, optionShares] : shares.items()) {
                    ChoiceFigure(figures, episode.id, choiceId, optionShares);
                }
                figures += "</div>";
            }
        }
        page += "</tbody></table>" + figures + "</section>";
    }
    EventsPerDay(page, counts);
    page += "</body></html>";
    return page;
}

}  // namespace morvane::tools::server
