// Anchors the system library so it links even before a folder adds sources.
namespace morvane {
const char* SystemName() {
    return "Morvane";
}
}  // namespace morvane
