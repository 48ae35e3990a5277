// The command line's one syntax, shared by every binding: "--name VALUE" or
// "--name=VALUE" for an option that takes a value, "--name" for a switch.
// Each binding keeps its own options, meanings and messages.
#pragma once

#include <span>
#include <string>
#include <string_view>

struct OptionName {
    const char* name; // with its dashes: "--scale"
    bool takesValue;
};

enum class ArgumentKind {
    Option,       // one of the options, with its value when it takes one
    Unknown,      // a word starting with '-' that names none (or a switch given a value)
    Unexpected,   // a word that is not an option at all
    MissingValue, // an option that takes a value, last on the line without one
};

struct Argument {
    ArgumentKind kind;
    const OptionName* option; // the option named, for Option and MissingValue
    std::string name;         // the word without its "=VALUE"
    std::string value;        // may be empty: "--name=" or an empty next word
    std::string word;         // the whole word as it was given
};

struct CommandLine {
    int argc;
    char** argv;
    int next; // the next word to read; 1 skips the program's name
};

// Reads the next argument; false when the words are all read.
bool nextArgument(CommandLine& line, std::span<const OptionName> options, Argument& argument);

// A word of the input as an error message shows it: between the quotes, with
// every byte that is not printable written as \xHH (and \ and the quote
// escaped), cut after 40 characters with "..." to show that more followed.
std::string quotedWord(std::string_view word, char quote = '"');

// What is wrong with an argument that is not a good option: "unknown option
// '--bogus'" (a stray word is named as one too), or "option '--scale' needs a
// value". Empty for a good option.
std::string argumentProblem(const Argument& argument);

// The one form of every option error, whichever part of the program reads the
// line: "zandrel: PROBLEM (try --help)" on standard error. Gives the exit
// status, 2.
int optionError(const std::string& problem);

// "zandrel VERSION", for --version.
const char* versionLine();
