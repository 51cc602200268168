// DNormalMovement: the walking movement every avatar holds by value. This
// is its state as the avatar and the framework read it: eye height, speeds
// and whether a move was applied in the last frame (the movement clears the
// flag at the start of each step and sets it when it moves the avatar).
#pragma once

struct DNormalMovement {
    // Metres above the floor.
    float eyeHeight = 1.68f;
    // Metres per second (15 km/h), limited to the maximum.
    float walkSpeed = 4.1666665f;
    float maxWalkSpeed = 1715.2778f;
    // Radians per second (120 degrees per second).
    float turnSpeed = 2.0943952f;
    bool moving = false;
    bool onFloor = true;
};
