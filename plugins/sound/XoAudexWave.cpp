#include "XoAudexWave.h"

#include <strings.h>

#include <cstring>

#include "AudexPlugIn.h"
#include "core/stream/DFile.h"

ZEPH_IMPLEMENT_DESC_DATED(XoAudexWave, &XoSoundWave::_CD, ".wav .mp3 .ogg .wma Audex Soundwave", "Skylume", true,
                        &audex::copyright, audex::kBuild, &audex::library, audex::kBuildDate)

namespace {

// The extension of the file part, with its dot: when a character follows
// the last dot and that dot is not the first character of the source.
std::string ExtensionOf(const std::string& source)
{
    const size_t part = source.find_last_of("/\\");
    const size_t dot = source.find_last_of('.');
    if (dot == std::string::npos || (part != std::string::npos && dot < part) || dot == 0 ||
        dot + 1 >= source.size())
        return {};
    return source.substr(dot);
}

// A URL has a scheme of at least two characters before "://".
bool IsURL(const std::string& source)
{
    const size_t scheme = source.find("://");
    return scheme != std::string::npos && scheme >= 2 && scheme <= 255;
}

} // namespace

XoAudexWave::~XoAudexWave() { ReleasePlayer(); }

void XoAudexWave::ReleasePlayer()
{
    if (player_)
        DevicePtrStuff::_Release(player_);
    player_ = nullptr;
}

int32_t XoAudexWave::GetTimeEstimate() const { return player_ ? player_->GetDuration() : 0; }

bool XoAudexWave::SetSource(const char* source)
{
    source_ = source ? source : "";
    DFile file;
    if (!source_.empty() && file.Open(source_.c_str(), false)) {
        const int64_t size = file.GetSize();
        file.Close();
        if (strcasecmp(ExtensionOf(source_).c_str(), ".wav") == 0 && size < kSimpleLimit) {
            // Played by the device's simple voice.
            ReleasePlayer();
            return true;
        }
    } else if (!IsURL(source_)) {
        return false;
    }
    // Larger or compressed files and URLs: the player device.
    if (!player_) {
        XoDevice* device = DevicePtrStuff::_ObtainDevice(nullptr, XoAVPlayer::_ID, -1, true);
        player_ = static_cast<XoAVPlayer*>(DevicePtrStuff::_SafetyCheck(device, XoAVPlayer::_ID));
        if (!player_)
            return false;
    }
    if (player_->DoLoad(source_.c_str()))
        return true;
    ReleasePlayer();
    source_.clear();
    return false;
}
