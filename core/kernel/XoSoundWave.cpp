/*
 * Registers the sound wave class as abstract, with XoCached as its base.
 */
#include "core/kernel/XoSoundWave.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoSoundWave, XoCached, "Soundwave", "zeph")
