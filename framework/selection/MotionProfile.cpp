/*
 * Turns a move towards a target into a chain of constant-acceleration segments and evaluates it at
 * a given time. Plan samples the old chain, empties it and has Add append the new pieces, each
 * starting where the last one ends. Position and Velocity walk the chain in time order, so the
 * segments must stay contiguous.
 */
#include "framework/selection/MotionProfile.h"

#include <algorithm>
#include <cmath>

void MotionProfile::Add(float duration, float acceleration)
{
    // Phases of no length, such as a zero cruise, or made slightly negative by rounding drop out
    // here, so Plan need not check them.
    if (duration <= 0.0f)
        return;
    Segment next{start_time_, duration, start_position_, start_velocity_, acceleration};
    if (!segments_.empty()) {
        const Segment& last = segments_.back();
        next.start = last.start + last.duration;
        next.position = last.position + last.velocity * last.duration +
                        0.5f * last.acceleration * last.duration * last.duration;
        next.velocity = last.velocity + last.acceleration * last.duration;
    }
    segments_.push_back(next);
}

void MotionProfile::Plan(float now, float target, float acceleration)
{
    // Both are read before the chain is cleared, as they are computed from it.
    const float position = Position(now);
    const float velocity = Velocity(now);
    segments_.clear();
    start_time_ = now;
    start_position_ = position;
    start_velocity_ = velocity;
    target_ = target;
    const float a = std::fabs(acceleration);
    if (a <= 0.0f) {
        // No acceleration: it stays where it is.
        target_ = position;
        start_velocity_ = 0.0f;
        return;
    }
    float v = velocity;
    float d = target - position;
    // Moving away, or too fast to stop in time: brake to a halt first.
    if ((v != 0.0f && d * v < 0.0f) || (v * v / (2.0f * a) > std::fabs(d) && v != 0.0f)) {
        // At v = -10, a = 5 and d = 20, braking takes 2 s and drifts 10 the wrong way, so d grows
        // to 30.
        const float t = std::fabs(v) / a;
        Add(t, v > 0.0f ? -a : a);
        d -= v * t * 0.5f;
        v = 0.0f;
    }
    const float dir = d >= 0.0f ? 1.0f : -1.0f;
    const float distance = std::fabs(d);
    float speed = std::fabs(v);
    if (distance <= 0.0f && speed <= 0.0f)
        return;
    // Faster than allowed: down to the limit.
    if (speed > kMaxSpeed) {
        // With a = 10, speed 40 and distance 100, slowing to 30 covers 35, the final brake needs
        // 45, and the 20 between are cruised.
        const float t = (speed - kMaxSpeed) / a;
        Add(t, -dir * a);
        const float covered = (speed + kMaxSpeed) * 0.5f * t;
        speed = kMaxSpeed;
        const float left = std::max(0.0f, distance - covered);
        const float brake = speed * speed / (2.0f * a);
        Add((left - brake) / speed, 0.0f);
        Add(speed / a, -dir * a);
        return;
    }
    // Up to the peak (at most the limit), cruise, then down to rest.
    float peak = std::sqrt((2.0f * a * distance + speed * speed) * 0.5f);
    // From rest with a = 10, a distance of 40 peaks at 20 without a cruise; at 160 the peak of 40
    // is cut to 30, up and down take 45 each, and 70 are cruised.
    float cruise = 0.0f;
    if (peak > kMaxSpeed) {
        peak = kMaxSpeed;
        const float up = (peak * peak - speed * speed) / (2.0f * a);
        const float down = peak * peak / (2.0f * a);
        cruise = (distance - up - down) / peak;
    }
    Add((peak - speed) / a, dir * a);
    Add(cruise, 0.0f);
    Add(peak / a, -dir * a);
}

float MotionProfile::Position(float t) const
{
    if (segments_.empty() || t <= start_time_)
        return segments_.empty() && t > start_time_ ? target_ : start_position_ + start_velocity_ * (t - start_time_);
    for (const Segment& s : segments_) {
        const float dt = t - s.start;
        if (dt <= s.duration)
            return s.position + s.velocity * dt + 0.5f * s.acceleration * dt * dt;
    }
    // Past the end the exact target is returned, free of the rounding summed along the chain.
    return target_;
}

float MotionProfile::Velocity(float t) const
{
    if (segments_.empty())
        return t <= start_time_ ? start_velocity_ : 0.0f;
    if (t <= start_time_)
        return start_velocity_;
    for (const Segment& s : segments_) {
        const float dt = t - s.start;
        if (dt <= s.duration)
            return s.velocity + s.acceleration * dt;
    }
    return 0.0f;
}

float MotionProfile::EndTime() const
{
    if (segments_.empty())
        return start_time_;
    const Segment& last = segments_.back();
    return last.start + last.duration;
}
