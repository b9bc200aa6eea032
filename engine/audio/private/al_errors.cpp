/*
 * Translates OpenAL error codes into log text and into the layer's result codes. AL and ALC codes
 * need separate switches because their numbers overlap: 0xA004 is AL_INVALID_OPERATION in one set
 * and ALC_INVALID_VALUE in the other.
 */
#include "engine/audio/private/al_errors.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace kavo::audio {

const char* AlErrorName(int error) {
    switch (error) {
        case AL_NO_ERROR: return "AL_NO_ERROR";
        case AL_INVALID_NAME: return "AL_INVALID_NAME";
        case AL_INVALID_ENUM: return "AL_INVALID_ENUM";
        case AL_INVALID_VALUE: return "AL_INVALID_VALUE";
        case AL_INVALID_OPERATION: return "AL_INVALID_OPERATION";
        case AL_OUT_OF_MEMORY: return "AL_OUT_OF_MEMORY";
        default: return "unknown AL error";
    }
}

const char* AlcErrorName(int error) {
    switch (error) {
        case ALC_NO_ERROR: return "ALC_NO_ERROR";
        case ALC_INVALID_DEVICE: return "ALC_INVALID_DEVICE";
        case ALC_INVALID_CONTEXT: return "ALC_INVALID_CONTEXT";
        case ALC_INVALID_ENUM: return "ALC_INVALID_ENUM";
        case ALC_INVALID_VALUE: return "ALC_INVALID_VALUE";
        case ALC_OUT_OF_MEMORY: return "ALC_OUT_OF_MEMORY";
        default: return "unknown ALC error";
    }
}

// Bad names, enums and values all become InvalidArgs, so the result alone cannot tell them apart;
// use AlErrorName on the original code where the difference matters.
AudioResult ResultFromAlError(int error) {
    switch (error) {
        case AL_NO_ERROR: return AudioResult::Success;
        case AL_INVALID_NAME:
        case AL_INVALID_ENUM:
        case AL_INVALID_VALUE: return AudioResult::InvalidArgs;
        case AL_INVALID_OPERATION: return AudioResult::InvalidOperation;
        case AL_OUT_OF_MEMORY: return AudioResult::OutOfMemory;
        default: return AudioResult::Error;
    }
}

}  // namespace kavo::audio
