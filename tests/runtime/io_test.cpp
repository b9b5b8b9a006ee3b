#include "internal/runtime/io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "internal/platform/platform.h"

namespace trelm::rt {
namespace {

using namespace std::chrono_literals;

// A pipe whose `nonblocking` end is in O_NONBLOCK mode, as a parent with an
// event loop hands its pipes over.
struct Pipe {
  int fds[2] = {-1, -1};
  explicit Pipe(int nonblocking) {
    EXPECT_EQ(platform::Pipe(fds), 0);
    fcntl(fds[nonblocking], F_SETFL, fcntl(fds[nonblocking], F_GETFL) | O_NONBLOCK);
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void CloseEnd(int end) {
    close(fds[end]);
    fds[end] = -1;
  }
};

TEST(FDWriter, WaitsOnAFullNonBlockingPipe) {
  Pipe p(1);
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string got;
  std::thread slow([&] {
    std::this_thread::sleep_for(50ms);  // the pipe is full long before this
    char buf[4096];
    for (ssize_t n; (n = read(p.fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  });
  Error err = FDWriter(p.fds[1], "/dev/stdout").Write(data);
  p.CloseEnd(1);
  slow.join();
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(got == data) << "got " << got.size() << " bytes, not the same as written";
}

TEST(FDReader, WaitsOnAnEmptyNonBlockingPipe) {
  Pipe p(0);
  std::thread late([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(write(p.fds[1], "envelope", 8), 8);
    p.CloseEnd(1);
  });
  FDReader r(p.fds[0], "/dev/stdin");
  char buf[16];
  auto n = r.Read(buf, sizeof buf);
  late.join();
  ASSERT_TRUE(n.ok()) << n.error().Text();
  EXPECT_EQ(std::string(buf, *n), "envelope");
  auto end = r.Read(buf, sizeof buf);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(*end, 0u);
}

TEST(FDWriter, ClosedReaderIsStillAnError) {
  Pipe p(1);
  p.CloseEnd(0);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(FDWriter(p.fds[1], "/dev/stdout").Write("x").Text(), "write /dev/stdout: broken pipe");
}

}  // namespace
}  // namespace trelm::rt
