// Spectators: whoever perceives the scene. A registered spectator is called
// by the engine once per frame, after the updates and the presentation of
// the previous frame, and renders the new frame through its devices.
#pragma once

#include "core/object/XoLogged.h"

ZEPH_CLASS_DESC(XoSpectator)

class ZEPH_EXPORT XoSpectator : public XoLogged {
    ZEPH_DECLARE_CLASS(XoSpectator)

    // Once per frame.
    virtual void Process() = 0;
    virtual bool IsActive() const = 0;

    // Registration with the service is registration with the engine.
    bool DoRegisterWithService() override;
    bool DoUnregisterWithService() override;
};
