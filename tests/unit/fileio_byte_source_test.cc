#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "byte_source.h"
#include "fileio_test_files.h"

namespace {

using fileio::ReadFailure;

// Everything a source gives for `bytes`, read in chunks of `chunk` bytes,
// and how it ended.
struct Drained {
  std::string text;
  ReadFailure failure;
  bool gzip;
};

Drained Drain(fileio::ByteSource& source, size_t chunk) {
  Drained out;
  std::string buffer(chunk, '\0');
  while (size_t got = source.Read(buffer.data(), buffer.size())) out.text.append(buffer.data(), got);
  // Once ended, a source keeps saying so.
  EXPECT_EQ(source.Read(buffer.data(), buffer.size()), 0u);
  out.failure = source.failure();
  out.gzip = source.compressed();
  return out;
}

Drained DrainFile(const std::string& bytes, size_t chunk) {
  static int count = 0;
  const std::string path = TestFolder() + "/src" + std::to_string(count++);
  WriteFile(path, bytes);
  fileio::ByteSource source;
  EXPECT_TRUE(source.Open(path).ok());
  return Drain(source, chunk);
}

TEST(ByteSource, PlainAndCompressedInputs) {
  const std::string text = "a\tb\nc\td\n" + std::string(100000, 'x') + "\n";
  const std::string gz = Gzip(text);
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
    ReadFailure failure;
    bool gzip;
  } cases[] = {
      {"empty", "", "", ReadFailure::kNone, false},
      {"one byte", "x", "x", ReadFailure::kNone, false},
      {"gzip magic alone", "\x1f\x8b", "", ReadFailure::kBadGzip, true},
      {"plain", text, text, ReadFailure::kNone, false},
      {"gzip", gz, text, ReadFailure::kNone, true},
      {"two members", gz + Gzip("tail\n"), text + "tail\n", ReadFailure::kNone, true},
      {"truncated member", gz.substr(0, gz.size() - 9), text, ReadFailure::kBadGzip, true},
      {"garbage after a member", gz + "junk", text, ReadFailure::kBadGzip, true},
      {"empty member", Gzip(""), "", ReadFailure::kNone, true},
  };
  for (const auto& c : cases) {
    for (size_t chunk : {size_t{2}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
      Drained got = DrainFile(c.bytes, chunk);
      // Text before damage is handed out; how much of it depends on the
      // chunks, so only a prefix is promised then.
      if (c.failure == ReadFailure::kNone) {
        EXPECT_TRUE(got.text == c.text) << c.name << ", chunk " << chunk << ": " << got.text.size() << " bytes";
      } else {
        EXPECT_TRUE(c.text.compare(0, got.text.size(), got.text) == 0) << c.name << ", chunk " << chunk;
      }
      EXPECT_EQ(got.failure, c.failure) << c.name << ", chunk " << chunk;
      EXPECT_EQ(got.gzip, c.gzip) << c.name << ", chunk " << chunk;
    }
  }
}

TEST(ByteSource, PipeHandingOverOneByteAtATime) {
  // The two bytes that tell a gzip file come in two reads.
  const std::string gz = Gzip("line one\nline two\n");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    for (char c : gz) {
      if (write(fds[1], &c, 1) != 1) _exit(1);
      usleep(200);
    }
    _exit(0);
  }
  close(fds[1]);
  fileio::ByteSource source;
  source.OpenOnFd(fds[0]);
  Drained got = Drain(source, 64);
  close(fds[0]);  // borrowed: the source never closes it
  waitpid(child, nullptr, 0);
  EXPECT_EQ(got.text, "line one\nline two\n");
  EXPECT_TRUE(got.gzip);
  EXPECT_EQ(got.failure, ReadFailure::kNone);
}

TEST(ByteSource, OpenAndReadFailuresAreKeptApart) {
  fileio::ByteSource source;
  const fileio::Result missing = source.Open(TestFolder() + "/no such file");
  EXPECT_FALSE(missing.ok());
  EXPECT_STREQ(missing.call(), "open");
  EXPECT_EQ(missing.error(), ENOENT);
  // A folder opens, says so, and fails as a read error, not as an end.
  ASSERT_TRUE(source.Open(TestFolder()).ok());
  EXPECT_TRUE(source.is_directory());
  Drained got = Drain(source, 4096);
  EXPECT_EQ(got.failure, ReadFailure::kIo);
  EXPECT_STREQ(fileio::FailureText(ReadFailure::kIo), "read error");
  EXPECT_STREQ(fileio::FailureText(ReadFailure::kBadGzip), "damaged gzip data");
}

TEST(ByteSource, ABorrowedFdStaysOpen) {
  const std::string path = TestFolder() + "/borrowed";
  WriteFile(path, "text\n");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    fileio::ByteSource source;
    source.OpenOnFd(fd);
    EXPECT_EQ(Drain(source, 64).text, "text\n");
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC & 0);  // still a valid descriptor
  close(fd);
}

}  // namespace
