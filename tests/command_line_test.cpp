/*
 * Feeds lists of words to nextArgument and compares what comes back, as text, with the lines
 * expected. The helper read builds an argv, drains the CommandLine until nextArgument returns
 * false, and turns each Argument into one line, so a failing case prints readably.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace {

const OptionName OPTIONS[] = {{"--scale", true}, {"--help", false}};

// The arguments read from the words, each as "kind name=value".
std::vector<std::string> read(std::vector<std::string> words) {
    // Word 0 stands for the program name. The CommandLine below starts at index 1, so this word
    // never shows up in the results.
    words.insert(words.begin(), "zandrel");
    std::vector<char*> argv;
    for (std::string& w : words) {
        // These pointers reach into the strings of words, so the insertion above has to come
        // first: it moves the strings and would leave earlier pointers stale.
        argv.push_back(w.data());
    }
    CommandLine line{static_cast<int>(argv.size()), argv.data(), 1};
    std::vector<std::string> read;
    Argument a;
    while (nextArgument(line, OPTIONS, a)) {
        // A value that is none of the three named kinds prints as "missing".
        const char* kind = a.kind == ArgumentKind::Option       ? "option"
                           : a.kind == ArgumentKind::Unknown    ? "unknown"
                           : a.kind == ArgumentKind::Unexpected ? "unexpected"
                                                                : "missing";
        read.push_back(std::string(kind) + " " + a.name + "=" + a.value);
    }
    return read;
}

TEST(CommandLine, BothSyntaxesGiveTheSameOptions) {
    using Lines = std::vector<std::string>;
    const struct {
        Lines words;
        Lines read;
    } cases[] = {
        {{"--scale", "2"}, {"option --scale=2"}},
        {{"--scale=2"}, {"option --scale=2"}},
        {{"--scale=a=b"}, {"option --scale=a=b"}},
        {{"--scale="}, {"option --scale="}},
        {{"--scale", ""}, {"option --scale="}},
        {{"--scale", "--help"}, {"option --scale=--help"}}, // the next word is the value
        {{"--help", "--scale"}, {"option --help=", "missing --scale="}},
        {{"--help=yes"}, {"unknown --help=yes"}}, // a switch takes no value
        {{"--frob=1", "-x", "-"}, {"unknown --frob=1", "unknown -x=", "unknown -="}},
        {{"file", "a=b"}, {"unexpected file=", "unexpected a=b="}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.words), c.read) << ::testing::PrintToString(c.words);
    }
}

} // namespace
