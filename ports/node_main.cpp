// The entry point of the headless runner built for Node.js (the browser
// build has no window): the native command line, real files.
#include <cstdio>
#include <cstring>

#include "ports/headless/headless.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) {
            return runHeadless(argc, argv);
        }
    }
    std::fputs("zandrel: this build has no window; run it with --headless "
               "(--headless --help lists the options)\n",
               stderr);
    return 2;
}
