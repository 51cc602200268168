// MotionProfile: a one-dimensional move planned towards a target with a
// given acceleration. It speeds up and slows down with that acceleration,
// never goes faster than kMaxSpeed, and comes to rest on the target; a plan
// starts from the position and velocity the previous plan had at that time.
// Before a plan's start the position goes on with the starting velocity;
// after its end it stays at the target.
#pragma once

#include <vector>

class MotionProfile {
public:
    static constexpr float kMaxSpeed = 30.0f;

    explicit MotionProfile(float position = 0.0f) : start_position_(position), target_(position) {}

    // Plans from time `now` towards the target.
    void Plan(float now, float target, float acceleration);
    float Position(float t) const;
    float Velocity(float t) const;
    float GetTarget() const { return target_; }
    // The time the move comes to rest.
    float EndTime() const;

private:
    struct Segment {
        float start;    // time
        float duration; // seconds
        float position; // at its start
        float velocity; // at its start
        float acceleration;
    };
    void Add(float duration, float acceleration);

    float start_time_ = 0.0f;
    float start_position_;
    float start_velocity_ = 0.0f;
    float target_;
    std::vector<Segment> segments_;
};
