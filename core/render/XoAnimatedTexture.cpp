/*
 * Presents a list of textures as one texture whose pixels are those of the current frame. Frames
 * come from a list file, numbered file names, bitmaps or a stream, and go through AddFrame, which
 * takes a reference that ReleaseFrames gives back. While running_ is set an update callback steps
 * current_ at intervals of frame_time_. The file name matters beyond loading: WriteToStream takes
 * a set name to mean that the frames come from a list, and then stores no frames.
 */
#include "core/render/XoAnimatedTexture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephUpdates.h"
#include "core/object/StrongPtr.h"
#include "core/stream/DFile.h"
#include "core/stream/DSmartFile.h"
#include "core/stream/XoStream.h"
#include "core/stream/StreamCounts.h"
#include "core/types/Trim.h"

using zephTypes::DBitmap;

ZEPH_IMPLEMENT_CLASS(XoAnimatedTexture, XoTexture, "Animated texture", "")

namespace {

// Folder part of a list file's name, with its last separator.
std::string FolderOf(const char* name)
{
    // "walls/brick.ifl" gives "walls/". A name without a separator gives an empty folder, so the
    // frame names are then used as they stand.
    const std::string text = name;
    const size_t cut = text.find_last_of("/\\");
    if (cut == std::string::npos)
        return {};
    return text.substr(0, std::min<size_t>(cut + 1, 255));
}

// Blanks and control characters off both ends.
std::string Trimmed(const char* line) { return std::string(zephTypes::TrimBlank(line)); }

// A file-name pattern with one integer placeholder, split at it. Only the
// forms below are taken, so no other conversion ever reaches a formatter.
struct NumberedName {
    std::string before, after;
    bool zeros = false; // "0": pad with zeros
    bool left = false;  // "-": pad on the right
    size_t width = 0;

    // Needs a fresh object, since it appends to the fields. "wall%03d.png" leaves "wall" before,
    // ".png" after, zero padding and width 3. A pattern without a placeholder, with two of them,
    // or with a lone '%' at the end is refused.
    bool Parse(const std::string& pattern)
    {
        bool found = false;
        std::string* part = &before;
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != '%') {
                *part += pattern[i];
                continue;
            }
            // The step past the '%' happens whichever way the test goes, so the code below starts
            // at the character after it. "%%" yields one plain '%'.
            if (++i < pattern.size() && pattern[i] == '%') {
                *part += '%';
                continue;
            }
            if (found)
                return false;
            for (; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '-'); ++i)
                (pattern[i] == '0' ? zeros : left) = true;
            for (; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i) {
                width = width * 10 + static_cast<size_t>(pattern[i] - '0');
                // Tested at each digit, so a long run of digits can neither overflow the width nor
                // ask for huge padding.
                if (width > 64)
                    return false;
            }
            if (i >= pattern.size() || (pattern[i] != 'd' && pattern[i] != 'i' && pattern[i] != 'u'))
                return false;
            found = true;
            part = &after;
        }
        return found;
    }

    // With width 3 and zeros, 7 becomes "007", while 1234 is longer than the width and stays
    // whole. Zeros go behind a minus sign: -5 at width 4 gives "-005". Left alignment wins over
    // zeros when both are set.
    std::string Format(int32_t index) const
    {
        std::string number = std::to_string(index);
        if (number.size() < width) {
            const size_t pad = width - number.size();
            if (left)
                number.append(pad, ' ');
            else if (zeros)
                number.insert(number[0] == '-' ? 1 : 0, pad, '0');
            else
                number.insert(0, pad, ' ');
        }
        return before + number + after;
    }
};

} // namespace

XoAnimatedTexture::XoAnimatedTexture() { SetMipMaps(1); }

XoAnimatedTexture::~XoAnimatedTexture()
{
    // The callback must be gone before the object is, and before the frames are released.
    Stop();
    ReleaseFrames();
}

void XoAnimatedTexture::ReleaseFrames()
{
    // Works on a copy of the list, so the member is already empty when a released frame is
    // destroyed.
    const zephTypes::ArrayPtr<XoTexture> frames = frames_;
    frames_.RemoveAll();
    for (XoTexture* frame : frames)
        if (frame)
            frame->RemoveRef();
    current_ = 0;
}

DBitmap* XoAnimatedTexture::GetData()
{
    XoTexture* frame = GetCurrentFrameTexture();
    return frame ? frame->GetData() : nullptr;
}

bool XoAnimatedTexture::HasPicture() const
{
    XoTexture* frame = GetCurrentFrameTexture();
    return frame && frame->GetData();
}

void XoAnimatedTexture::TakeSettingsOf(XoTexture* frame)
{
    // The texture's own id stays: two live textures never share one.
    CopySettings(*frame);
}

bool XoAnimatedTexture::AddFrame(XoTexture* frame)
{
    if (!frame)
        return false;
    // Each list entry holds its own reference, so a texture added twice is also released twice.
    frame->AddRef();
    frames_.Add(frame);
    if (!HasPicture())
        TakeSettingsOf(frame);
    SetLoadState(kLoadedFromFile);
    return true;
}

bool XoAnimatedTexture::AddFrame(std::unique_ptr<DBitmap>&& bitmap)
{
    if (!bitmap)
        return false;
    // The local pointer keeps the new frame alive until AddFrame has taken the list's reference,
    // which is the one that remains.
    StrongPtr<XoTexture> frame = new XoTexture;
    frame->_SetData(std::move(bitmap), true);
    return AddFrame(frame.get());
}

void XoAnimatedTexture::SetFrameTime(uint32_t ms)
{
    frame_time_ = ms;
    // A registered callback keeps its own interval, so a running animation has to be told of the
    // new one. When stopped, Start passes the stored time.
    if (running_)
        zeph_ChangeUpdateTime(this, static_cast<UpdateCallback>(&XoAnimatedTexture::Tick),
                              static_cast<int32_t>(frame_time_));
}

bool XoAnimatedTexture::SetFPS(float fps)
{
    // Not-a-number fails the comparison too.
    if (!(fps > 0.0f))
        return false;
    // 24 frames per second give 41.67 ms, rounded to 42. Very low rates are refused because the
    // interval is handed over as a signed 32-bit number.
    const double ms = std::round(1000.0 / fps);
    if (!(ms <= double(INT32_MAX)))
        return false;
    SetFrameTime(static_cast<uint32_t>(ms));
    return true;
}

bool XoAnimatedTexture::Start()
{
    if (!running_) {
        zeph_AddUpdate(this, static_cast<UpdateCallback>(&XoAnimatedTexture::Tick), static_cast<int32_t>(frame_time_),
                       -1);
        running_ = true;
    }
    return true;
}

bool XoAnimatedTexture::Stop()
{
    if (running_) {
        zeph_RemoveUpdate(this, static_cast<UpdateCallback>(&XoAnimatedTexture::Tick));
        running_ = false;
    }
    return true;
}

// The elapsed time is ignored: one call moves one frame, so a long pause does not make the
// animation skip ahead.
void XoAnimatedTexture::Tick(int32_t) { Step(); }

bool XoAnimatedTexture::Step()
{
    if (frames_.Count() < 2)
        return false;
    // Wraps at the end: three frames run 0, 1, 2, 0.
    current_ = (current_ + 1) % frames_.Count();
    return true;
}

bool XoAnimatedTexture::SetCurrentFrame(int32_t index)
{
    if (index < 0 || index >= frames_.Count())
        return false;
    current_ = index;
    return true;
}

// Appends one frame for each line that is not blank, with the list file's folder put in front of
// the name. The result of loading a picture is not looked at, so a frame that fails to load still
// takes its place and is counted.
int32_t XoAnimatedTexture::LoadIFL(const char* file_name)
{
    if (!file_name || !*file_name)
        return 0;
    DFile file;
    if (!file.Open(file_name, false))
        return 0;
    const std::string folder = FolderOf(file_name);
    const int64_t size = file.GetSize();
    int32_t added = 0;
    zephTypes::String line;
    while (file.GetPos() < size) {
        const int64_t before = file.GetPos();
        if (!file.ReadLine(line) && file.GetPos() == before)
            break; // nothing read: never loop on the spot
        const std::string name = Trimmed(line.c_str());
        if (name.empty())
            continue;
        StrongPtr<XoTexture> frame = new XoTexture;
        frame->Load((folder + name).c_str());
        AddFrame(frame.get());
        ++added;
    }
    file.Close();
    return added;
}

// Adds frames from `first` upward until a file cannot be opened: with numbers 1, 2 and 4 present,
// a start at 1 adds two frames. No file name is set, so such a texture is stored with its frames
// and not as a list.
int32_t XoAnimatedTexture::LoadSequence(const char* pattern, int32_t first)
{
    NumberedName names;
    if (!pattern || !names.Parse(pattern)) {
        zeph_Error((std::string("Not a numbered file-name pattern: ") + (pattern ? pattern : "")).c_str(), this);
        return 0;
    }
    int32_t added = 0;
    // The 64-bit counter can step past INT32_MAX and end the loop; a 32-bit one would overflow
    // there.
    for (int64_t index = first; index <= INT32_MAX; ++index) {
        const std::string name = names.Format(static_cast<int32_t>(index));
        // Asked of the file service, so frames inside packages count too.
        DSmartFile probe;
        if (!probe.Open(name.c_str(), false))
            break;
        probe.Close();
        StrongPtr<XoTexture> frame = new XoTexture;
        frame->Load(name.c_str());
        AddFrame(frame.get());
        ++added;
    }
    return added;
}

bool XoAnimatedTexture::Load(const char* file_name)
{
    const std::string name = file_name ? std::string(file_name).substr(0, 255) : std::string();
    // Set even if the list then yields no frame. Frames already held are kept, and the new ones
    // are added behind them.
    SetFilename(name.c_str());
    return LoadIFL(name.c_str()) > 0;
}

// The frames are released after the base class has agreed. If it refuses they stay, but playback
// has already been stopped.
bool XoAnimatedTexture::RemoveData()
{
    Stop();
    if (!XoTexture::RemoveData())
        return false;
    ReleaseFrames();
    return true;
}

// Caches the whole list and not just the current frame, since Step may move to any of them next.
// Fails at the first frame that cannot be cached, and for an empty list.
bool XoAnimatedTexture::DoCache()
{
    for (XoTexture* frame : frames_)
        if (!frame->_CacheData())
            return false;
    return frames_.Count() > 0;
}

void XoAnimatedTexture::DoFlush()
{
    // A frame is a texture that others may hold locked, so locked ones keep their data.
    for (XoTexture* frame : frames_)
        if (frame->IsCached() && frame->GetLockCount() == 0)
            frame->Flush();
}

uint32_t XoAnimatedTexture::GetSizeEstimate() const
{
    uint32_t size = XoTexture::GetSizeEstimate();
    // Adds up list entries, so a frame listed twice counts twice.
    for (const XoTexture* frame : frames_)
        size += frame->GetSizeEstimate();
    return size;
}

void XoAnimatedTexture::DoAddProperties()
{
    XoTexture::DoAddProperties();
    AddPropertyRO("current_frame")->_Set(static_cast<const int&>(current_));
    AddProperty("frametime")->_SetDWord(frame_time_);
    AddPropertyRO("running")->_Set(static_cast<const bool&>(running_));
}

void XoAnimatedTexture::OnPropertyChanged(DProperty* property)
{
    // The property has already written frame_time_; the call is there to pass the value on to a
    // running callback.
    if (property && property->GetPointer() == &frame_time_)
        SetFrameTime(frame_time_);
    XoTexture::OnPropertyChanged(property);
}

bool XoAnimatedTexture::WriteToStream(XoStream* stream, uint32_t flags)
{
    // The pictures are the frames': the texture has no pixels of its own to
    // store, and no file of its own unless it was read from a list. Left to
    // the base, a texture whose frames cannot all be loaded would store its
    // own name as the file to import, and lose its frames when read.
    const bool from_list = *GetFilename() != '\0';
    uint32_t own = flags & ~uint32_t{0x10 | 0x40};
    if (!from_list)
        own &= ~uint32_t{0x20};
    bool ok = XoTexture::WriteToStream(stream, own);
    // The frames are written as objects before the chunk below refers to them.
    if ((flags & 4) && !from_list)
        for (XoTexture* frame : frames_)
            ok = stream->WriteObject(frame) && ok;
    if (flags & 2) {
        ok = stream->StartChunk(_ID, "AnimatedTexture Data") && ok;
        ok = stream->WriteInt(current_) && ok;
        ok = stream->WriteInt(static_cast<int32_t>(frame_time_)) && ok;
        ok = stream->WriteByte(running_ ? 1 : 0) && ok;
        if (from_list) {
            // A count of -1 says that the frames come from the list file. ProcessChunk then leaves
            // the frames it finds in place.
            ok = stream->WriteInt(-1) && ok;
        } else {
            ok = stream->WriteInt(frames_.Count()) && ok;
            for (XoTexture* frame : frames_)
                ok = stream->WriteReference(frame) && ok;
        }
        ok = stream->EndChunk() && ok;
    }
    return ok;
}

bool XoAnimatedTexture::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoTexture::ProcessChunk(stream, chunk_id);
    // Stopped before frame_time_ changes, so that Start below registers a new callback with the
    // time just read.
    Stop();
    const int32_t current = stream->ReadInt();
    frame_time_ = static_cast<uint32_t>(stream->ReadInt());
    const bool running = (stream->ReadByte() & 0xFF) != 0;
    const int32_t count = stream->ReadInt();
    if (count >= 0) {
        // Every reference takes at least four bytes of the chunk.
        const int64_t left = stream->GetChunkBytesLeft();
        // A count of 100 needs at least 400 bytes, so with 120 left it is refused before the
        // present frames are dropped. A negative remainder means the chunk has no known size, and
        // the test is passed over.
        if (left >= 0 && int64_t{count} * 4 > left) {
            zeph_Error(("Animated texture claims " + std::to_string(count) + " frames its chunk cannot hold").c_str(),
                       this);
            return true;
        }
        RemoveData();
        // Frames of its own: no list file stands for them (an older file may
        // have named the texture itself as the file to import).
        SetFilename(nullptr);
        // An unsized chunk cannot bound the count: the frames stop where the data ends.
        zeph::ReadReferences(stream, count, [this](XoStreamed* object) {
            // References to anything but a texture are skipped, so fewer frames than stored may
            // arrive.
            if (XoTexture* frame = zeph_cast<XoTexture>(object))
                AddFrame(frame);
        });
    } else if (count != -1) {
        zeph_Error("Animated texture data is damaged", this);
        return true;
    }
    // Checked against the frames really present: a stored index of 7 with five frames falls back
    // to 0.
    current_ = current >= 0 && current < frames_.Count() ? current : 0;
    if (running)
        Start();
    return true;
}
