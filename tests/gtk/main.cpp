/*
 * Runs the GoogleTest suite once GTK has a display, and exits with 2 when none opens.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "These tests need a display (run them under xvfb-run).\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
