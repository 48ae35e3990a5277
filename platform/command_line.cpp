/*
 * Splits the command line into arguments and words the errors about them. Each nextArgument call
 * moves line.next past the one or two words it used and sets the argument's kind. For a bad kind
 * argumentProblem gives the text, with quotedWord making the input printable, and optionError
 * prints a problem and returns the exit status.
 */
#include "platform/command_line.h"

#include <cstdio>

bool nextArgument(CommandLine& line, std::span<const OptionName> options, Argument& argument) {
    if (line.next >= line.argc) {
        return false;
    }
    argument = Argument{ArgumentKind::Unknown, nullptr, {}, {}, line.argv[line.next++]};
    argument.name = argument.word;
    bool joined = false; // the value came after an '=' in the same word
    const size_t equals = argument.word.find('=');
    // Splits at the first '=' only: "--name=a=b" has the value "a=b", while "-n=1" stays whole.
    if (argument.word.rfind("--", 0) == 0 && equals != std::string::npos) {
        argument.name.erase(equals);
        argument.value = argument.word.substr(equals + 1);
        joined = true;
    }
    for (const OptionName& option : options) {
        if (argument.name == option.name) {
            // Points into the caller's options, which must outlive the argument.
            argument.option = &option;
        }
    }
    if (argument.option == nullptr || (joined && !argument.option->takesValue)) {
        // Cleared for a switch given a value too, so that option is set only for Option and
        // MissingValue.
        argument.option = nullptr;
        argument.kind =
            argument.word.rfind('-', 0) == 0 ? ArgumentKind::Unknown : ArgumentKind::Unexpected;
        return true;
    }
    argument.kind = ArgumentKind::Option;
    if (argument.option->takesValue && !joined) {
        if (line.next >= line.argc) {
            argument.kind = ArgumentKind::MissingValue;
        } else {
            // Taken even when it starts with a dash: "--scale --help" makes "--help" the value.
            argument.value = line.argv[line.next++];
        }
    }
    return true;
}

std::string quotedWord(std::string_view word, char quote) {
    constexpr size_t SHOWN_LENGTH = 40;
    std::string out(1, quote);
    const std::string_view shown = word.substr(0, SHOWN_LENGTH);
    for (char ch : shown) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == quote || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte >= 0x7f) {
            // Room for "\xHH" and the terminating zero; the unsigned byte keeps it to two digits.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += ch;
        }
    }
    out += quote;
    // The cut counts input bytes, so escapes can make the result longer than 40.
    if (word.size() > shown.size()) {
        out += "...";
    }
    return out;
}

std::string argumentProblem(const Argument& argument) {
    switch (argument.kind) {
    case ArgumentKind::Unknown:
    case ArgumentKind::Unexpected:
        return "unknown option " + quotedWord(argument.word, '\'');
    case ArgumentKind::MissingValue:
        return "option " + quotedWord(argument.name, '\'') + " needs a value";
    case ArgumentKind::Option:
        break;
    }
    return {};
}

int optionError(const std::string& problem) {
    std::fprintf(stderr, "zandrel: %s (try --help)\n", problem.c_str());
    return 2;
}

const char* versionLine() {
    return "zandrel " ZANDREL_VERSION;
}
