// Drawing through the GPU only where one offers a render node.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <string>
#include <vector>

#include "Rendering.h"

using selvara::webkit::HasRenderNode;

// Each row gets a fresh temporary folder holding empty files with the listed names, and
// HasRenderNode is checked against it. Only the rows with a renderD entry expect true, so a card
// entry alone, or beside other names such as by-path, never counts as a GPU.
TEST(Rendering, NeedsARenderNodeNotJustACard) {
    struct Row {
        std::vector<std::string> entries;
        bool gpu;
    } rows[] = {
        {{}, false},
        {{"card0"}, false},  // a display controller alone (a virtual machine's, say)
        {{"card0", "by-path"}, false},
        {{"renderD128"}, true},
        {{"card0", "card1", "renderD129"}, true},
    };
    for (const auto& r : rows) {
        char* dir = g_dir_make_tmp("selvara-dri-XXXXXX", nullptr);
        ASSERT_NE(dir, nullptr);
        for (const auto& e : r.entries) g_file_set_contents((std::string(dir) + "/" + e).c_str(), "", 0, nullptr);
        EXPECT_EQ(HasRenderNode(dir), r.gpu) << testing::PrintToString(r.entries);
        // Removes the files before the folder, since g_rmdir only removes an empty folder; a
        // leftover would also stay in the temporary area after the run.
        for (const auto& e : r.entries) g_remove((std::string(dir) + "/" + e).c_str());
        g_rmdir(dir);
        g_free(dir);
    }
}

// A folder that does not exist, and an empty path, both give false rather than an error.
TEST(Rendering, AMissingDeviceFolderMeansNoGpu) {
    EXPECT_FALSE(HasRenderNode("/nonexistent/dri"));
    EXPECT_FALSE(HasRenderNode(""));
}
