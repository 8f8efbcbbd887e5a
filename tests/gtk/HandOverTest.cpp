// Handing an address to the desktop's program for its scheme, through GIO,
// with a mail program of the test's own: a desktop entry and mimeapps.list in
// a home of its own, the program a script that writes down what it was given.
// A process of its own: GLib reads the XDG folders once, at their first use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Native.h"
#include "SavedEnvironment.h"

namespace selvara::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

class HandOver : public ::testing::Test {
protected:
    HandOver() {
        std::string templ = (fs::temp_directory_path() / "selvara-handover-XXXXXX").string();
        root = mkdtemp(templ.data());
        const fs::path program = root / "bin" / "fake-mail";
        Write(program, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + (root / "given.tmp").string() + "\"\nmv \"" +
                           (root / "given.tmp").string() + "\" \"" + (root / "given").string() + "\"\n");
        fs::permissions(program, fs::perms::owner_all);
        Write(root / "data" / "applications" / "fake-mail.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake Mail\nExec=" + program.string() +
                  " %u\nMimeType=x-scheme-handler/mailto;\n");
        Write(root / "config" / "mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n");
        fs::create_directories(root / "none");
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // No program of the machine's own answers for any scheme.
        setenv("XDG_DATA_DIRS", (root / "none").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
    }
    ~HandOver() override { fs::remove_all(root); }

    SavedEnvironment env{"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
                         "DBUS_SESSION_BUS_ADDRESS"};
    fs::path root;
    std::shared_ptr<vcl::native::Toolkit> toolkit = vcl::native::CreateToolkit();
};

TEST_F(HandOver, TheDesktopsMailProgramGetsTheAddressAndNoProgramIsSaid) {
    EXPECT_EQ(toolkit->DefaultProgramFor(u"mailto"), u"Fake Mail");
    const vcl::String address = u"mailto:editor@selvara.com?subject=%E6%B5%8B%E8%AF%95";
    ASSERT_TRUE(vcl::Succeeded(toolkit->OpenWithDefaultProgram(address)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(root / "given") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(root / "given")) << "the fake mail program was not started within 30 s";
    EXPECT_EQ(Read(root / "given"), vcl::ToUtf8(address));

    EXPECT_EQ(toolkit->DefaultProgramFor(u"selvara-nothing"), u"");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vcl::Succeeded(toolkit->OpenWithDefaultProgram(u"selvara-nothing:x")));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("selvara-browser: no program opened the address: "), std::string::npos) << err;
}

}  // namespace
}  // namespace selvara::test
