// The user's data folder by the XDG rules, as the window and the statistics
// both find it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/data_folder.h"

namespace {

namespace fs = std::filesystem;

class UserDataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zandrel-xdg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        keep("HOME", home);
        keep("XDG_DATA_HOME", data);
    }
    void TearDown() override {
        restore("HOME", home);
        restore("XDG_DATA_HOME", data);
        fs::remove_all(root);
    }
    static void keep(const char* name, std::optional<std::string>& into) {
        const char* value = std::getenv(name);
        into = value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    std::string root;
    std::optional<std::string> home, data;
};

TEST_F(UserDataFolder, FollowsTheRulesAndMakesAPrivateFolder) {
    struct Case {
        const char* home;  // under root; null: unset
        const char* data;  // absolute when it starts with '/', under root; null: unset
        const char* found; // under root; null: none
    };
    const Case cases[] = {
        {"/h", nullptr, "/h/.local/share/zandrel/"},
        {"/h", "/xdg", "/xdg/zandrel/"},
        {"/h", "", "/h/.local/share/zandrel/"},         // empty: the default
        {"/h", "relative", "/h/.local/share/zandrel/"}, // relative: ignored
        {nullptr, "/xdg2", "/xdg2/zandrel/"},
        {nullptr, nullptr, nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        const auto set = [this](const char* name, const char* value) {
            if (value == nullptr) {
                unsetenv(name);
            } else {
                setenv(name, (value[0] == '/' ? root + value : std::string(value)).c_str(), 1);
            }
        };
        set("HOME", c.home);
        set("XDG_DATA_HOME", c.data);
        const std::string found = userDataFolder();
        if (c.found == nullptr) {
            EXPECT_EQ(found, "") << (c.home ? c.home : "(unset)");
            continue;
        }
        EXPECT_EQ(found, root + c.found);
        struct stat info {};
        ASSERT_EQ(stat(found.c_str(), &info), 0) << found;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0077, 0u) << "the folder is the user's own";
    }
    // A file where the folder should be: there is no folder to give.
    setenv("XDG_DATA_HOME", (root + "/file").c_str(), 1);
    std::ofstream(root + "/file") << "x";
    EXPECT_EQ(userDataFolder(), "");
}

} // namespace
