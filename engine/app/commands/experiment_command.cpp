/*
 * Answers one console line from the experiment registry, with the first argument choosing the
 * branch. The two named branches check the argument count before they index further, and any other
 * first word, or none at all, falls through to the listing.
 */
#include "engine/app/commands/experiment_command.h"

#include <optional>

#include "engine/online/experiments.h"

namespace kavo::app {

std::string RunExperimentCommand(const online::Experiments& experiments, const core::ConsoleArgs& args) {
    const std::string sub = args.empty() ? std::string() : args[0];
    if (sub == "variant") {
        if (args.size() < 2) {
            return "usage: experiment variant <name>";
        }
        // Without a uid argument the registry decides which uid applies. An empty result does not
        // tell an unknown name from a missing uid, so the reply names both causes.
        const std::optional<std::string> variant = experiments.GetVariant(args[1]);
        return variant ? args[1] + " -> " + *variant : std::string("unassigned (unknown experiment or no uid)");
    }
    if (sub == "assign") {
        if (args.size() < 3) {
            return "usage: experiment assign <name> <uid>";
        }
        const std::optional<std::string> variant = experiments.GetVariant(args[1], args[2]);
        return variant ? args[1] + "[" + args[2] + "] -> " + *variant
                       : std::string("unassigned (unknown experiment or empty uid)");
    }
    const std::vector<std::string> names = experiments.ListNames();
    if (names.empty()) {
        return "no experiments registered";
    }
    std::string reply = "uid: " + experiments.GetUid() + "\nexperiments:\n";
    for (const std::string& name : names) {
        const std::optional<std::string> variant = experiments.GetVariant(name);
        reply += "  " + name + " -> " + variant.value_or("(unassigned)") + "\n";
    }
    return reply;
}

}  // namespace kavo::app
