/*
 * Receives a UAudioPlayer's end-of-playback call; the default ignores it.
 */
#pragma once

namespace vx {

class UAudioPlayer;

class IUAudioPlayer {
public:
    virtual ~IUAudioPlayer() = default;
    virtual void audioPlayerDidFinishPlaying(UAudioPlayer& player, bool successfully) {
        (void)player, (void)successfully;
    }
};

} // namespace vx
