/*
 * Answers two questions about a costly feature: do the settings want it, and which feature must
 * exist before it. Both answers come from plain switches that keep no state. A base can have a
 * base of its own: Ddgi leads to RtGi, RtGi to RtReflections, and that one to none, so a caller
 * has to follow the chain to its end.
 */
#include "engine/rhi/private/frame/optional_features.h"

namespace kavo::rhi {

bool OptionalFeatureWanted(OptionalFeature feature, const RendererSettings& settings) {
    switch (feature) {
        case OptionalFeature::RtAo:
            // The composite's AO view shows the image only once the effect exists.
            return settings.rtAo || settings.rtAoViz;
        case OptionalFeature::RtReflections:
            return settings.rtReflections;
        case OptionalFeature::RtRefraction:
            return settings.rtRefraction;
        case OptionalFeature::RtShadows:
            return settings.rtShadows;
        case OptionalFeature::RtGi:
            return settings.rtGi;
        case OptionalFeature::Ddgi:
            return settings.ddgi;
        case OptionalFeature::PathTracer:
            return settings.pathTracer;
    }
    // Reached only by a value that is not an enumerator, which counts as not wanted.
    return false;
}

std::optional<OptionalFeature> OptionalFeatureBase(OptionalFeature feature) {
    switch (feature) {
        case OptionalFeature::RtRefraction:
        case OptionalFeature::RtGi:
        case OptionalFeature::PathTracer:
            return OptionalFeature::RtReflections;
        // The one chain of two steps; like the other bases, RtGi comes earlier in the enum than
        // the feature that needs it.
        case OptionalFeature::Ddgi:
            return OptionalFeature::RtGi;
        case OptionalFeature::RtAo:
        case OptionalFeature::RtReflections:
        case OptionalFeature::RtShadows:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kavo::rhi
