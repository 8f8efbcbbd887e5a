// The GTK backend where no display can be opened: nothing is shown, and
// whoever asked for a message box learns so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Native.h"
#include "SavedEnvironment.h"

namespace {

TEST(DialogsWithoutADisplay, WriteTheMessageToStderrAndSayItWasNotShown) {
    auto dialogs = vcl::native::CreateDialogs();
    testing::internal::CaptureStderr();
    const int result = dialogs->MessageBox(u"Application Error", u"Style 'x' not found", vcl::TMsgIcon::Stop, {u"OK"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, vcl::Dialogs::kNotShown);
    EXPECT_NE(err.find("Application Error: Style 'x' not found\n"), std::string::npos) << err;
    EXPECT_NE(err.find("not shown: cannot open the display"), std::string::npos) << err;
}

TEST(DialogsWithoutADisplay, TheToolkitCannotStart) {
    EXPECT_THROW(vcl::native::CreateToolkit()->Initialize(), vcl::Exception);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Whatever display the tests run beside, these have none.
    const selvara::test::SavedEnvironment displays{"DISPLAY", "WAYLAND_DISPLAY"};
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return RUN_ALL_TESTS();
}
