#include "engine/tools/package/package_launcher.h"

#include <filesystem>
#include <system_error>

#include "engine/tools/package/verified_file_write.h"

namespace kavo::tools {
namespace {

// A desktop-entry string value: backslash and the line breaks escaped.
std::string DesktopString(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One Exec argument: in double quotes, with the characters the format
// reserves inside them escaped by a backslash; '%' doubled (a field code
// otherwise). The result is then a string value like any other.
std::string DesktopExecArgument(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    return DesktopString(quoted);
}

}  // namespace

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string LauncherScript(std::string_view executable, std::string_view project, std::string_view pakName) {
    std::string script = "#!/bin/sh\n";
    script += "cd \"$(dirname \"$0\")\" || exit 1\n";
    script += "exec ./" + ShellQuote(executable) + " --game --project=" + ShellQuote(project) +
              " --pak=" + ShellQuote(pakName) + " \"$@\"\n";
    return script;
}

std::string DesktopEntry(std::string_view name, std::string_view launcherPath, std::string_view iconPath) {
    std::string entry = "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=" + DesktopString(name) + "\n";
    entry += "Exec=" + DesktopExecArgument(launcherPath) + "\n";
    entry += "Icon=" + DesktopString(iconPath) + "\n";
    entry += "Terminal=false\n";
    entry += "Categories=Game;\n";
    return entry;
}

bool WriteExecutableScript(std::string_view path, std::string_view text) {
    return WriteFileVerified(path, text, 0755);
}

}  // namespace kavo::tools
