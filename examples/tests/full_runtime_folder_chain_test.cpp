// A full runtime folder over the whole chain, on the default machine. The
// test process takes a mount namespace of its own and puts a small memory
// file system where the runtime folder lives, which every process of the
// chain inherits; a filler file takes its last byte. A start then gets an
// error code, and a running channel and an application joining it live on.
// Where no file system can be mounted (no privilege for it) the tests are
// skipped and say so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "examples/tests/chain_processes.h"
#include "examples/tests/channel_users.h"
#include "interface/include/linkora.h"

namespace vantor::examples_test {
namespace {

namespace fs = std::filesystem;

const std::string kProgramFolder = VANTOR_PROGRAM_FOLDER;
const std::string kSampleIni = VANTOR_EXAMPLES_FOLDER "/machine.ini";
// Room for the driver host's files, the named-object table and a channel.
constexpr char kFolderOptions[] = "size=24m,mode=0700";

class FullRuntimeFolderChainTest : public ChainTest {
 protected:
  FullRuntimeFolderChainTest() : ChainTest("full-folder") {}

  // Before any named object is used: the runtime folder is fixed then.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/vantor-full-folder-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    mountPoint_ = pattern;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", pattern, "tmpfs", 0, kFolderOptions) != 0) {
      mountError_ = std::string("no memory file system could be mounted: ") + std::strerror(errno);
      fs::remove(mountPoint_);
      mountPoint_.clear();
      return;
    }
    ::setenv("XDG_RUNTIME_DIR", pattern, 1);
  }

  static void TearDownTestSuite() {
    if (mountPoint_.empty()) return;
    ::umount2(mountPoint_.c_str(), MNT_DETACH);
    fs::remove(mountPoint_);
  }

  void SetUp() override {
    if (mountPoint_.empty()) GTEST_SKIP() << mountError_;
    ChainTest::SetUp();
  }

  void TearDown() override {
    if (mountPoint_.empty()) return;
    for (ChannelUser* user : {&first_, &second_}) user->Kill();
    EmptyTheFolder();
    ChainTest::TearDown();
  }

  // Takes every free byte of the folder's file system.
  void FillTheFolder() {
    const int fd = ::open(FillerPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> chunk(64 * 1024, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    // What is left is less than a chunk.
    while (::write(fd, chunk.data(), 1) > 0) {
    }
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(error, ENOSPC);
  }

  void EmptyTheFolder() { fs::remove(FillerPath()); }

  static std::string FillerPath() { return mountPoint_ + "/filler"; }

  ChannelUser first_;
  ChannelUser second_;
  static inline std::string mountPoint_;
  static inline std::string mountError_;
};

TEST_F(FullRuntimeFolderChainTest, StartOnAFullFolderGetsAnErrorCodeAndTheNextStartSucceeds) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  FillTheFolder();
  ASSERT_FALSE(HasFatalFailure());

  first_.Start("first", folder_, kSampleIni, kProgramFolder);
  const auto init = first_.AwaitStep("init");
  ASSERT_TRUE(init) << "the application ended without an answer\n" << first_.StateText();
  EXPECT_NE(*init, SuccessText());
  first_.End();
  EXPECT_TRUE(ProgramsOfNamespace(namespace_, {"Motrix"}).empty());

  EmptyTheFolder();
  second_.Start("second", folder_, kSampleIni, kProgramFolder);
  EXPECT_EQ(second_.AwaitStep("init"), SuccessText()) << second_.StateText();
  second_.End();
  EXPECT_EQ(second_.AwaitStep("exit"), SuccessText()) << second_.StateText();
  ExpectNothingLeft();
}

TEST_F(FullRuntimeFolderChainTest, RunningChannelAndAJoiningApplicationOutliveAFullFolder) {
  StartDevhost();
  ASSERT_FALSE(HasFatalFailure());
  first_.Start("first", folder_, kSampleIni, kProgramFolder);
  ASSERT_EQ(first_.AwaitStep("init"), SuccessText()) << first_.StateText();
  FillTheFolder();
  ASSERT_FALSE(HasFatalFailure());

  // It may join or be refused, but it answers and ends in order.
  second_.Start("second", folder_, kSampleIni, kProgramFolder);
  const auto joined = second_.AwaitStep("init");
  EXPECT_TRUE(joined) << "the joining application ended without an answer\n"
                      << second_.StateText();
  second_.End();

  first_.Command("sdo");
  EXPECT_EQ(first_.AwaitStep("sdo"), SuccessText()) << first_.StateText();
  first_.End();
  EXPECT_EQ(first_.AwaitStep("exit"), SuccessText()) << first_.StateText();
  EmptyTheFolder();
  ExpectNothingLeft();
}

}  // namespace
}  // namespace vantor::examples_test
