/*
 * Defines the test joystick's class and registers it unless its name is already known.
 */
#include "framework/avatar/tests/MovementSupport.h"

#include "core/kernel/ZephClasses.h"

ZEPH_IMPLEMENT_CLASS(XoUserJoystickHWIO, XoHardwareIO, "Test joystick", "HxCore Test")

void XoUserJoystickHWIO::Register()
{
    if (!zeph_FindClassDescByNameIC("XoUserJoystickHWIO"))
        zeph_RegisterClass(&_CD);
}
