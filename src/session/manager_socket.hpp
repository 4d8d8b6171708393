#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "platform/core/routine.hpp"
#include "platform/net/web_socket.hpp"
#include "platform/ui/behaviour.hpp"
#include "platform/ui/handle.hpp"
#include "platform/ui/image.hpp"
#include "platform/ui/input_field.hpp"
#include "platform/ui/single_instance.hpp"

namespace morvane {

struct PreviewMessage;

// The preview screen's connection to the author's machine: listens for the scripts and focus
// requests the authoring tool pushes, reconnects every 5 s while the line is down and shows the
// connection with a light. It never sends anything. Layout settings name the elements:
//   {"icon_Connected": "...", "element_IpPanel": "...", "label_Ip": "...",
//    "button_Ip": "..."}
class Manager_Socket : public platform::Behaviour, public platform::SingleInstance<Manager_Socket> {
public:
    static constexpr float kReconnectSeconds = 5;
    static inline const platform::Color kRed{1, 0, 0, 1};
    static inline const platform::Color kGreen{0, 1, 0, 1};

    platform::Handle<platform::Image> icon_Connected;
    platform::Handle<platform::Element> element_IpPanel;
    platform::Handle<platform::InputField> label_Ip;
    std::string currentIp;
    std::unique_ptr<platform::WebSocket> webSocket;
    bool isConnected = false;
    bool showIp = false;
    platform::RoutineHandle reconnectRoutine;

    void Load(const nlohmann::json& settings) override;
    void Start() override;
    void OnDestroy() override;

    void InitSocket(const std::string& ip);
    platform::Routine TryReconnection();

    void OnWebSocketOpen(platform::WebSocket& socket);
    void OnMessageReceived(platform::WebSocket& socket, const std::string& message);
    void OnBinaryMessageReceived(platform::WebSocket& socket, const std::string& message);
    void OnWebSocketClosed(platform::WebSocket& socket, int code, const std::string& message);
    // A message over PreviewMessage::kMaxBytes, dropped by the client as it arrived.
    void OnMessageRefused(platform::WebSocket& socket, std::size_t bytes);

    void OnClick_Ip();
    void OnClick_EndIpEdit();

    // The picture address of the author's machine for a name of the script.
    std::string PictureAddress(const std::string& name) const;

private:
    void Apply(const PreviewMessage& message);
    void SetLight(bool connected);

    std::string iconName_ = "icon_Connected";
    std::string panelName_ = "element_IpPanel";
    std::string inputName_ = "label_Ip";
    std::string buttonName_ = "button_Ip";
};

}  // namespace morvane
