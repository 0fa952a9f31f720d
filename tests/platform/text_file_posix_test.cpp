#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/failure.h"
#include "platform/real_system.h"
#include "platform/test_database.h"
#include "platform/text_file.h"

namespace quelvar {
namespace {

// Anything but a regular file is read to its end as it opens, and then as
// a file: examined, and its long lines copied again.
TEST(TextFiles, APipeIsReadToItsEndAsItOpens) {
  TempFolder folder;
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string second(40000, 'x');
  std::thread writer_end([&] { std::ofstream(fifo) << "1\xC2\xAC\n2\r\n" << second; });
  auto piped = OpenFileForInput(fifo, 1000);
  writer_end.join();
  Line line;
  piped->ReadLine(line);
  EXPECT_EQ(line.text, "1¬\n2");
  piped->ReadLine(line);
  EXPECT_FALSE(line.whole);
  std::string copy;
  piped->ForEachPiece(line, [&](std::string_view bytes) { copy += bytes; });
  EXPECT_EQ(copy, second);
  EXPECT_TRUE(piped->AtEnd());
}

// Past the file-size limit, as on a full disk, the write fails and is told
// (a new file can never be /dev/full).
// Where a report is read on the console, and where it needs a window.
TEST(StandardOutput, IsReadOnATerminalAFileOrAPipeOnly) {
  TempFolder folder;
  WriteFile(folder / "f", "");
  int pipe_ends[2];
  int socket_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socket_ends), 0);
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal) | ::unlockpt(terminal), 0);
  const int files[] = {::open((folder / "f").c_str(), O_WRONLY), pipe_ends[1],
                       ::open(::ptsname(terminal), O_RDWR | O_NOCTTY),
                       ::open("/dev/null", O_WRONLY), socket_ends[1]};
  const bool read[] = {true, true, true, false, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(SomeoneReads(files[i]), read[i]) << "case " << i;
  for (int fd : files) ::close(fd);
  for (int fd : {pipe_ends[0], socket_ends[0], terminal}) ::close(fd);
}

TEST(LineWriter, AFullDiskIsReportedNotSwallowed) {
  TempFolder folder;
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4, 4};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      auto writer = OpenFileForOutput(folder / "out.log", {}, "");
      writer->WriteLine("Registros erroneos :");
      writer->Close();
    } catch (const Failure& f) {
      ::_exit(f.number() == 61 ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written past the limit; 2: another failure";
}

}  // namespace
}  // namespace quelvar
