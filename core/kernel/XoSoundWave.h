// The abstract sound wave: a cached sound resource. The core registers the
// class; its operations and the concrete waves come with the sound support.
#pragma once

#include "core/render/XoCached.h"

ZEPH_CLASS_DESC(XoSoundWave)
class ZEPH_EXPORT XoSoundWave : public XoCached {
    ZEPH_DECLARE_CLASS(XoSoundWave)
};
