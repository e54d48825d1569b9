// The driver in-process, in a folder of its own, timed by a clock the test reads.

#include "run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/run_loopcheck.hpp"

namespace loopcheck {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

// Makes `dir` the current folder while it lives, as the driver reads and writes there.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// A run of `data` in a folder of its own, in this process, printing into `printed`.
struct InProcess {
  explicit InProcess(const std::string& data) : in_folder(dir.path()) {
    dir.write("Data.txt", data);
  }
  Status run(const Clock& now) { return loopcheck::run(out, pool, fonts, now); }

  TempDir dir;
  InFolder in_folder;
  std::string printed;
  Writer out{printed};
  ThreadPool pool;
  PictureFonts fonts;
};

TEST(Run, TheTimeIsTheSearchsAloneNotTheReading) {
  InProcess driver("1:2\n2:3\n3:1\n1,2,3,1\n");
  const std::string& printed = driver.printed;
  int readings = 0;
  const Clock now = [&] {
    const std::chrono::steady_clock::time_point origin{};
    if (++readings == 1) {
      // The data file has been read: emptying it now changes nothing.
      EXPECT_EQ(printed, "Starting...\n");
      driver.dir.write("Data.txt", "");
      return origin + 7s;
    }
    // The search has printed its trace; the report and the picture have not begun.
    EXPECT_EQ(printed,
              "Starting...\n"
              "Testing Path: 1 2 3 1 \n"
              "Is A Good Loop \n"
              "\n"
              "Testing Path: 1 2 3 1 1 \n"
              "Point was used more then 1 time\n"
              "\n"
              "Testing Path: 2 3 1 2 \n"
              "Is A Good Loop \n"
              "\n");
    EXPECT_FALSE(std::filesystem::exists("graph.png"));
    return origin + 7s + 1'234'567ns;
  };
  ASSERT_TRUE(driver.run(now));
  EXPECT_EQ(readings, 2);
  EXPECT_TRUE(std::filesystem::exists("graph.png"));
  EXPECT_TRUE(
      printed.ends_with("\n"
                        "List of loops:\n"
                        " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n"
                        " \xe2\x80\xa2 Loop (2, 3, 1, 2) is a cycle\n"
                        "\n"
                        "Graph saved to graph.png\n"
                        "Job done...\n"
                        "Algorithm took 1.234567ms.\n"))
      << printed;
}

TEST(Run, AFailureIsReturnedForMainToPrint) {
  InProcess driver("1:2\n2:1\n1,x\n");
  int readings = 0;
  const Status ended = driver.run([&] {
    ++readings;
    return std::chrono::steady_clock::now();
  });
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "Data.txt:3: invalid number \"x\" in the path: InvalidDigit");
  EXPECT_EQ(driver.printed, "Starting...\n");
  EXPECT_EQ(readings, 0);
  EXPECT_FALSE(std::filesystem::exists("graph.png"));
}

}  // namespace
}  // namespace loopcheck
