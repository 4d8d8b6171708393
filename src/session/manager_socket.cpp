/*
 * Keeps a WebSocket to one host and turns the text messages it delivers into calls on the episode
 * and preview screens. Start finds the screen elements and, a frame later, calls InitSocket, as
 * does a finished edit of the address field. InitSocket replaces the socket, wires its callbacks
 * and starts TryReconnection. The open and close callbacks keep isConnected and the light in step,
 * and the reconnect loop reads that flag. Incoming text goes through PreviewMessage::Parse and
 * then Apply, while currentIp also supplies the host for picture addresses.
 */
#include "session/manager_socket.hpp"

#include <nlohmann/json.hpp>

#include "platform/core/log.hpp"
#include "platform/core/settings.hpp"
#include "platform/ui/button.hpp"
#include "session/app_start.hpp"
#include "session/preview_address.hpp"
#include "session/preview_message.hpp"
#include "session/preview_screen.hpp"
#include "story/manager_episode.hpp"

namespace morvane {
namespace {
using platform::Log;

// Texts logged whole up to this length; a pushed script runs to megabytes.
constexpr std::size_t kMaxLoggedText = 64 * 1024;

// A text of exactly 65536 bytes is returned whole; one of 70000 bytes becomes its first 65536
// followed by "... (70000 bytes in all)".
std::string Logged(const std::string& text) {
    if (text.size() <= kMaxLoggedText) return text;
    return text.substr(0, kMaxLoggedText) + "... (" + std::to_string(text.size()) +
           " bytes in all)";
}
}  // namespace

void Manager_Socket::Load(const nlohmann::json& settings) {
    // A name absent from the settings keeps its current value, at first the default given in the
    // class.
    iconName_ = settings.value("icon_Connected", iconName_);
    panelName_ = settings.value("element_IpPanel", panelName_);
    inputName_ = settings.value("label_Ip", inputName_);
    buttonName_ = settings.value("button_Ip", buttonName_);
}

void Manager_Socket::Start() {
    if (!Claim(*this)) return;
    icon_Connected = FindOnScreen<platform::Image>(element(), iconName_);
    label_Ip = FindOnScreen<platform::InputField>(element(), inputName_);
    // The panel is searched for from the topmost ancestor, so it need not lie under this
    // behaviour's own element.
    platform::Element* root = &element();
    while (root->parent()) root = root->parent();
    element_IpPanel = root->Find(panelName_);
    if (auto* panel = element_IpPanel.Get()) panel->SetShown(showIp);
    if (auto* button = FindOnScreen<platform::Button>(element(), buttonName_)) {
        button->AddClickHandler([this] { OnClick_Ip(); });
    }
    if (auto* input = label_Ip.Get()) {
        input->AddEndEditHandler([this](const std::string&) { OnClick_EndIpEdit(); });
    }
    SetLight(false);
    // The first frame: connect to the author's machine as the settings name it.
    routines.Start([](Manager_Socket& self) -> platform::Routine {
        co_await platform::NextFrame{};
        self.InitSocket(platform::Settings::Get().previewHost);
    }(*this));
}

void Manager_Socket::OnDestroy() {
    // There is no socket yet if the screen goes away before InitSocket has accepted a host.
    if (webSocket) webSocket->Close();
    Release(*this);
}

void Manager_Socket::SetLight(bool connected) {
    if (auto* icon = icon_Connected.Get()) icon->color = connected ? kGreen : kRed;
}

void Manager_Socket::InitSocket(const std::string& ip) {
    // The address panel's text becomes part of two addresses: a host and nothing else. Anything
    // else leaves the current connection as it is.
    if (!IsPreviewHost(ip)) {
        Log::Error("Error : not a host name or address: " + ip);
        return;
    }
    // Left running, the old loop would go on polling webSocket after it points to the new
    // connection.
    reconnectRoutine.Stop();
    if (isConnected) {
        webSocket->Close();
        isConnected = false;
        SetLight(false);
    }
    currentIp = ip;
    const std::string address =
        PreviewSocketAddress(ip, platform::Settings::Get().previewSocketPort);
    Log::Info(address);
    // This assignment destroys the previous socket, even one that never connected. The callbacks
    // below hold a reference to the new object, which webSocket owns until the next replacement.
    webSocket = std::make_unique<platform::WebSocket>(address);
    platform::WebSocket& socket = *webSocket;
    // The size limit and the callbacks are set before Open, so they are in place for the first
    // event.
    socket.maxMessageBytes = PreviewMessage::kMaxBytes;
    socket.onOpen = [this, &socket] { OnWebSocketOpen(socket); };
    socket.onText = [this, &socket](const std::string& m) { OnMessageReceived(socket, m); };
    socket.onBinary = [this, &socket](const std::string& m) { OnBinaryMessageReceived(socket, m); };
    socket.onClosed = [this, &socket](int code, const std::string& m) {
        OnWebSocketClosed(socket, code, m);
    };
    socket.onRefused = [this, &socket](std::size_t bytes) { OnMessageRefused(socket, bytes); };
    std::string error;
    if (!socket.Open(&error)) {
        Log::Error("Error : " + error);
        return;
    }
    reconnectRoutine = routines.Start(TryReconnection());
}

platform::Routine Manager_Socket::TryReconnection() {
    // InitSocket opened the first connection; each pass after 5 s opens it again if it is down.
    while (true) {
        co_await platform::SecondsRealtime{kReconnectSeconds};
        // The flag is also false while an attempt is still pending, so one that outlasts the wait
        // is closed and begun again. The same object is reopened, relying on the callbacks and
        // size limit InitSocket gave it.
        if (!isConnected && webSocket) {
            webSocket->Close();
            std::string error;
            if (!webSocket->Open(&error)) Log::Error("Error : " + error);
        }
    }
}

void Manager_Socket::OnWebSocketOpen(platform::WebSocket&) {
    Log::Info("Connection open!");
    isConnected = true;
    SetLight(true);
}

void Manager_Socket::OnWebSocketClosed(platform::WebSocket&, int, const std::string&) {
    Log::Info("WebSocket Closed!");
    isConnected = false;
    SetLight(false);
}

void Manager_Socket::OnBinaryMessageReceived(platform::WebSocket&, const std::string& message) {
    Log::Info("Binary Message received from server. Length: " + std::to_string(message.size()));
}

void Manager_Socket::OnMessageRefused(platform::WebSocket&, std::size_t bytes) {
    Log::Warning("Preview message ignored: " + std::to_string(bytes) + " bytes, over the " +
                 std::to_string(PreviewMessage::kMaxBytes) + " the preview takes");
}

void Manager_Socket::OnMessageReceived(platform::WebSocket&, const std::string& message) {
    Log::Info("Text Message received from server: " + Logged(message));
    std::string error;
    const auto parsed = PreviewMessage::Parse(message, &error);
    if (!parsed) {
        Log::Warning(error);
        return;
    }
    Apply(*parsed);
}

void Manager_Socket::Apply(const PreviewMessage& message) {
    Manager_Episode* episode = Manager_Episode::instance();
    PreviewScreen* screen = PreviewScreen::instance();
    // Unknown types leave quietly here, ahead of the check that warns about a missing screen.
    if (message.type == PreviewMessage::Type::Other) return;
    if (!episode || !screen) {
        Log::Warning("Preview message ignored: no preview screen to show it");
        return;
    }
    if (message.type == PreviewMessage::Type::Focus) {
        if (episode->hooks.focus) episode->hooks.focus(message.data);
        return;
    }
    // A script the reader rejects leaves the column as it is (its fault is logged once).
    if (!screen->LoadXml(message.data)) return;
    // A script without its own focus keeps the focusId already set, perhaps by an earlier push.
    // needToFocus is raised either way, but only once LoadXml has returned true.
    if (message.focus) episode->focusId = message.focus;
    episode->needToFocus = true;
}

void Manager_Socket::OnClick_Ip() {
    showIp = !showIp;
    if (auto* panel = element_IpPanel.Get()) panel->SetShown(showIp);
}

void Manager_Socket::OnClick_EndIpEdit() {
    // An empty or missing field falls back to the configured host. The text is not compared with
    // currentIp, so ending an edit without changing it still replaces the connection.
    const std::string typed = label_Ip ? label_Ip->text() : std::string();
    InitSocket(typed.empty() ? platform::Settings::Get().previewHost : typed);
}

std::string Manager_Socket::PictureAddress(const std::string& name) const {
    // currentIp changes only after InitSocket accepts a host, so a rejected entry leaves picture
    // addresses on the previous one.
    return PreviewPictureAddress(currentIp, platform::Settings::Get().previewHttpPort, name);
}

}  // namespace morvane
