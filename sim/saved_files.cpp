// Not built yet: empty until its work lands.
#include "sim/saved_files.h"

void findProgramDirectory() {}
bool readDataFile(int, const char*, void*, size_t) {
    return false;
}
bool writeDataFile(int, const char*, const void*, size_t) {
    return false;
}
bool loadGameFiles() {
    return false;
}
bool saveGameFiles() {
    return false;
}
bool loadSettings() {
    return false;
}
bool saveSettings() {
    return false;
}
