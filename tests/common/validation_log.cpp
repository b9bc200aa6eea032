/*
 * Finds the Vulkan validation messages that should fail a test, either in the text of a log or
 * among the lines captured in this process. Both ways drop what the suppression list covers, and
 * both also require the layer's start-up line.
 */
#include "tests/common/validation_log.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

namespace kavo::test {

const std::vector<ValidationSuppression>& ValidationSuppressions() {
    // A fragment matches anywhere in a message, so a short or general one would hide unrelated
    // messages too.
    static const std::vector<ValidationSuppression> list = {
        {"env var 'VK_INSTANCE_LAYERS' defined and adding layers",
         "the Vulkan loader's notice that the environment switched the layer on: the test's own switch, reported "
         "before the layer checks anything"},
        {"UNASSIGNED-CoreValidation-Shader-OutputNotConsumed",
         "not the device's but ours, a performance note with no effect on the picture: pipelines built on the shared "
         "mesh vertex layout declare attributes (normal, UV, tangent, colour) that their vertex shaders do not read; "
         "listed until pipeline creation drops unread attributes, so that every other message fails"},
    };
    return list;
}

bool IsSuppressedValidationMessage(const std::string& message) {
    const std::vector<ValidationSuppression>& list = ValidationSuppressions();
    return std::any_of(list.begin(), list.end(), [&](const ValidationSuppression& s) {
        return message.find(s.fragment) != std::string::npos;
    });
}

std::vector<std::string> UnsuppressedValidationLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    // With the level in front, a matching line contains "[warning] [Rendering] Vulkan validation:
    // " or the same with "[error]".
    const std::string prefix = std::string("[Rendering] ") + kValidationMessagePrefix;
    // The log is judged line by line: of a message that spans several lines only the first carries
    // the prefix, and a suppression must match in that line.
    while (std::getline(in, line)) {
        // Both levels the layer's messages are logged at; the level tag
        // stands right before the category.
        const bool reported = line.find("[warning] " + prefix) != std::string::npos ||
                              line.find("[error] " + prefix) != std::string::npos;
        if (reported && !IsSuppressedValidationMessage(line)) {
            lines.push_back(line);
        }
    }
    return lines;
}

void ExpectValidationClean(const std::string& log) {
    EXPECT_NE(log.find(kValidationOnLine), std::string::npos) << "the validation layer did not come on\n" << log;
    const std::vector<std::string> lines = UnsuppressedValidationLines(log);
    // The streamed text is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(lines.empty()) << lines.size() << " validation message(s), the first: " << lines.front();
}

bool ValidationWatch::LayerCameOn() const {
    // Captured lines keep category and message apart, so the category tag is cut off the constant
    // before comparing.
    const std::string on = std::string(kValidationOnLine).substr(std::string("[Rendering] ").size());
    return std::any_of(m_capture.Lines().begin(), m_capture.Lines().end(),
                       [&](const LogCapture::Line& l) { return l.category == "Rendering" && l.message == on; });
}

std::vector<std::string> ValidationWatch::Messages() const {
    std::vector<std::string> messages;
    for (const LogCapture::Line& l : m_capture.Lines()) {
        // rfind with position 0 tests only the start of the message, so text that merely quotes
        // the prefix further on does not count.
        if (l.level >= core::LogLevel::Warning && l.category == "Rendering" &&
            l.message.rfind(kValidationMessagePrefix, 0) == 0 && !IsSuppressedValidationMessage(l.message)) {
            messages.push_back(l.message);
        }
    }
    return messages;
}

void ValidationWatch::ExpectClean() const {
    // A non-fatal check, so messages are still reported when the start-up line is missing.
    EXPECT_TRUE(LayerCameOn()) << "the validation layer did not come on";
    const std::vector<std::string> messages = Messages();
    EXPECT_TRUE(messages.empty()) << messages.size() << " validation message(s), the first: " << messages.front();
}

}  // namespace kavo::test
