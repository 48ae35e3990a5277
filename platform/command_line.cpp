#include "platform/command_line.h"

bool nextArgument(CommandLine& line, std::span<const OptionName> options, Argument& argument) {
    if (line.next >= line.argc) {
        return false;
    }
    argument = Argument{ArgumentKind::Unknown, nullptr, {}, {}, line.argv[line.next++]};
    argument.name = argument.word;
    bool joined = false; // the value came after an '=' in the same word
    const size_t equals = argument.word.find('=');
    if (argument.word.rfind("--", 0) == 0 && equals != std::string::npos) {
        argument.name.erase(equals);
        argument.value = argument.word.substr(equals + 1);
        joined = true;
    }
    for (const OptionName& option : options) {
        if (argument.name == option.name) {
            argument.option = &option;
        }
    }
    if (argument.option == nullptr || (joined && !argument.option->takesValue)) {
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
            argument.value = line.argv[line.next++];
        }
    }
    return true;
}
