#pragma once
#include <string>
#include <string_view>

namespace morvane {

// Addresses on the author's machine. The host comes from the address panel and picture names
// from the pushed script, so neither may change the scheme, port, path or query they end up in.

// A host name, an IPv4 address or a bracketed IPv6 address, nothing else.
bool IsPreviewHost(std::string_view host);
// "ws://" + host + ":" + port.
std::string PreviewSocketAddress(const std::string& host, int port);
// "http://" + host + ":" + port + "/" + the name with every byte but A-Z a-z 0-9 - . _ ~
// percent-encoded ("/", "?", "#", "%" and spaces included): the name stays one path segment.
std::string PreviewPictureAddress(const std::string& host, int port, std::string_view name);

}  // namespace morvane
