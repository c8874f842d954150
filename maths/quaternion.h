// Attitude quaternion and its roll/pitch/yaw, in single precision. Plain
// values and pure functions; callable from any thread.
#pragma once

struct EulerAngles {
    float roll = 0.0f;   // radians
    float pitch = 0.0f;  // radians
    float yaw = 0.0f;    // radians
};

struct Quaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static constexpr Quaternion new_identity() { return Quaternion{1.0f, 0.0f, 0.0f, 0.0f}; }
    // Yaw about z; pitch is the negated rotation about x and roll the negated
    // rotation about y, as the node's frame convention has it.
    EulerAngles to_euler() const;
    bool operator==(const Quaternion&) const = default;
};
