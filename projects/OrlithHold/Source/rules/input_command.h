#pragma once

namespace orlith {

/// One unit's input for one step; all zero when cleared.
struct InputCommand {
    float moveX = 0.0f;  // world-space stick x
    float moveZ = 0.0f;  // world-space stick z
    float aim = 0.0f;    // desired yaw, rad
    bool jump = false;   // pressed this step
    bool dash = false;
    bool pulse = false;
    float rewind = 0.0f;  // s the server looks back for this unit's pulse; 0 offline
};

}  // namespace orlith
