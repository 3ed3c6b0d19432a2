// Starting the file manager: a program that cannot start, and one that ends with a failure.
#include <gtest/gtest.h>

#include "app/channel.hpp"
#include "tests/support/temp_folder.hpp"
#include "ui/file_manager.hpp"

namespace kestrane::ui {
namespace {

TEST(FileManager, AMissingProgramIsReportedAtOnce) {
    FileManagerLauncher launcher("kestrane-no-such-file-manager");
    const auto failure = launcher.open("/tmp", [] {});
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Could not open the folder: No such file or directory (os error 2)");
}

TEST(FileManager, AFailedExitArrivesFromTheWaiter) {
    kestrane::testing::TempFolder folder;
    // `ls` fails on a folder that is not there; the name reaches it as one argument.
    FileManagerLauncher launcher("ls");
    auto [woken, wake] = bounded_channel<bool>(1);
    ASSERT_FALSE(launcher.open(folder / "not here; $(touch x)",
                               [sender = woken]() mutable { (void)sender.try_send(true); }));
    ASSERT_TRUE(wake.receive());
    const auto failure = launcher.take_failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Could not open the folder: ls ended with status 2");
    EXPECT_FALSE(std::filesystem::exists(folder / "x"));
    EXPECT_FALSE(launcher.take_failure());
}

}  // namespace
}  // namespace kestrane::ui
