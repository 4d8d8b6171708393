/*
 * Plays music through SDL_mixer's single stream and keeps each source's state even when no device
 * exists. gDevice records whether the output is usable, and gCurrent names the one source that
 * owns the stream. Play takes ownership, Stop and the destructor give it up, and the other methods
 * touch the mixer only for the owner. Open the device before loading: a clip loaded without one
 * has no decoded music and stays silent.
 */
#include "platform/render/audio.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "platform/core/log.hpp"

namespace platform {
namespace {
// Missing is remembered so that a failed Open is neither retried nor logged again until Close
// resets it.
enum class DeviceState { Closed, Open, Missing };
DeviceState gDevice = DeviceState::Closed;
MusicSource* gCurrent = nullptr;  // the source whose clip holds the music stream

// Maps 0..1 to the mixer's 0..128: 0.5 gives 64, and 0.3 gives 38.4, rounded to 38.
int MixerVolume(float volume) {
    return static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME));
}
}  // namespace

struct MusicSource::Clip {
    Mix_Music* music = nullptr;
    ~Clip() {
        if (music) Mix_FreeMusic(music);
    }
};

bool AudioDevice::Open() {
    if (gDevice == DeviceState::Open) return true;
    if (gDevice == DeviceState::Missing) return false;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("No audio device (") + SDL_GetError() +
                     "): the reader runs silent");
        gDevice = DeviceState::Missing;
        return false;
    }
    Mix_Init(MIX_INIT_OGG);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        Log::Warning(std::string("No audio device (") + Mix_GetError() +
                     "): the reader runs silent");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        gDevice = DeviceState::Missing;
        return false;
    }
    gDevice = DeviceState::Open;
    return true;
}

void AudioDevice::Close() {
    if (gDevice == DeviceState::Open) {
        Mix_HaltMusic();
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    gDevice = DeviceState::Closed;
    // With no owner, every source reports that it is not playing.
    gCurrent = nullptr;
}

bool AudioDevice::Available() {
    return gDevice == DeviceState::Open;
}

MusicSource::MusicSource() = default;

// The body runs before clip_ is destroyed, so the stream is halted before its music is freed.
MusicSource::~MusicSource() {
    if (Current()) {
        if (AudioDevice::Available()) Mix_HaltMusic();
        gCurrent = nullptr;
    }
}

bool MusicSource::Load(const std::filesystem::path& file) {
    // The stream must let go of the old clip before it is freed below.
    if (Current()) Stop();
    clip_.reset();
    file_ = file;
    loaded_ = false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        Log::Warning("Audio clip " + file.string() + " not found");
        return false;
    }
    if (AudioDevice::Available()) {
        Mix_Music* music = Mix_LoadMUS(file.string().c_str());
        if (!music) {
            Log::Warning("Audio clip " + file.string() + " does not decode: " + Mix_GetError());
            return false;
        }
        clip_ = std::make_unique<Clip>();
        clip_->music = music;
    }
    loaded_ = true;
    return true;
}

bool MusicSource::Current() const {
    return gCurrent == this;
}

void MusicSource::Play() {
    if (!loaded_) return;
    // The previous owner is only marked as stopped; Mix_PlayMusic itself replaces what is heard.
    if (gCurrent && gCurrent != this) gCurrent->playing_ = false;
    gCurrent = this;
    playing_ = true;
    if (AudioDevice::Available() && clip_) {
        Mix_VolumeMusic(MixerVolume(volume_));
        // -1 repeats without end, 0 plays once. Calling Play on the current source starts it over.
        if (Mix_PlayMusic(clip_->music, loop ? -1 : 0) != 0) {
            Log::Warning("Audio clip " + file_.string() + " does not play: " + Mix_GetError());
        }
    }
}

void MusicSource::Stop() {
    if (!Current()) return;
    playing_ = false;
    gCurrent = nullptr;
    if (AudioDevice::Available()) Mix_HaltMusic();
}

bool MusicSource::playing() const {
    if (!Current() || !playing_) return false;
    // A clip played once ends by itself; a silent reader cannot tell, so it keeps the request.
    if (AudioDevice::Available() && clip_) return Mix_PlayingMusic() != 0;
    return true;
}

// A source that does not own the stream just stores the value, which Play applies later.
void MusicSource::SetVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (Current() && AudioDevice::Available()) Mix_VolumeMusic(MixerVolume(volume_));
}

}  // namespace platform
