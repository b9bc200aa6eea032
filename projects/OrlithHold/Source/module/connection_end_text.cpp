/*
 * Words the way a client connection ended as a line for the player. Lost and None leave the switch
 * for the general text, which also covers any value without a case.
 */
#include "projects/OrlithHold/Source/module/connection_end_text.h"

namespace orlith {

std::string ConnectionEndText(kavo::net::ClientEnd end, const std::string& label) {
    switch (end) {
        case kavo::net::ClientEnd::Denied:
            return label + " turned us away (the server may be full)";
        case kavo::net::ClientEnd::Unreachable:
            return "Could not reach " + label;
        case kavo::net::ClientEnd::KeyMismatch:
            return "The server at " + label + " does not have the pinned key";
        case kavo::net::ClientEnd::Lost:
        case kavo::net::ClientEnd::None:
            break;
    }
    return "Lost the connection to " + label;
}

}  // namespace orlith
