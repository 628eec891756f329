#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "fileio_test_files.h"
#include "out_file.h"

namespace {

using fileio::OutFile;

// Replaces `path` with `text` through the writer; false when any step fails.
bool Replace(const std::string& path, const std::string& text) {
  OutFile out;
  if (!fileio::OpenReplace(out, path)) return false;
  fileio::Write(out, text);
  return fileio::FinishOut(out) && fileio::CommitOut(out);
}

TEST(OutFile, ReplacesTheOldFileOnlyWhenCommitted) {
  const std::string folder = FreshFolder("replace");
  const std::string path = folder + "/status";
  WriteFile(path, "old\n");
  OutFile out;
  ASSERT_TRUE(fileio::OpenReplace(out, path));
  fileio::Write(out, "new ");
  fileio::Write(out, std::string(3 << 20, 'x'));  // more than one buffer
  EXPECT_EQ(Contents(path), "old\n");
  ASSERT_TRUE(fileio::FinishOut(out));
  EXPECT_EQ(Contents(path), "old\n");
  ASSERT_TRUE(fileio::CommitOut(out));
  EXPECT_EQ(Contents(path).size(), 4u + (3u << 20));
  EXPECT_EQ(Listing(folder), "status ");
}

TEST(OutFile, DiscardAndDestructionLeaveNothingBehind) {
  const std::string folder = FreshFolder("discard");
  const std::string path = folder + "/dup.tsv";
  WriteFile(path, "old\n");
  OutFile out;
  ASSERT_TRUE(fileio::OpenReplace(out, path));
  fileio::Write(out, "new\n");
  ASSERT_TRUE(fileio::FinishOut(out));
  fileio::DiscardOut(out);
  EXPECT_EQ(Contents(path), "old\n");
  EXPECT_EQ(Listing(folder), "dup.tsv ");
  {
    // Unwinding (out of memory) drops an unfinished file the same way.
    OutFile dropped;
    ASSERT_TRUE(fileio::OpenReplace(dropped, folder + "/new.fas"));
    fileio::Write(dropped, "text\n");
  }
  EXPECT_EQ(Listing(folder), "dup.tsv ");
}

TEST(OutFile, RefusesWhatAPlainOpenWouldRefuse) {
  const std::string folder = FreshFolder("refuse");
  WriteFile(folder + "/plain", "x");
  std::filesystem::create_directory(folder + "/sub");
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {folder + "/missing/x", ENOENT}, {folder + "/plain/x", ENOTDIR}, {folder + "/sub", EISDIR},
      {folder + "/sub/", EISDIR},      {"", ENOENT},
  };
  for (const auto& c : cases) {
    OutFile out;
    errno = 0;
    EXPECT_FALSE(fileio::OpenReplace(out, c.path)) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
  }
  EXPECT_EQ(Listing(folder), "plain sub ");
  EXPECT_EQ(Listing(folder + "/sub"), "");
}

TEST(OutFile, DevicesAreWrittenInPlace) {
  OutFile out;
  ASSERT_TRUE(fileio::OpenReplace(out, "/dev/null"));
  EXPECT_TRUE(out.temp_path.empty());
  fileio::Write(out, "text\n");
  EXPECT_TRUE(fileio::FinishOut(out));
  EXPECT_TRUE(fileio::CommitOut(out));

  // The always-full device accepts the queue and fails when it is written.
  ASSERT_TRUE(fileio::OpenReplace(out, "/dev/full"));
  fileio::Write(out, "text\n");
  EXPECT_FALSE(out.failed);
  EXPECT_FALSE(fileio::FinishOut(out));
  ASSERT_TRUE(fileio::OpenReplace(out, "/dev/full"));
  fileio::Write(out, std::string(2 << 20, 'x'));
  EXPECT_TRUE(out.failed);  // a full buffer is written at once
  fileio::DiscardOut(out);
}

TEST(OutFile, LinksStayAndTheirTargetsAreReplaced) {
  const std::string folder = FreshFolder("link");
  std::filesystem::create_directory(folder + "/keep");
  WriteFile(folder + "/keep/target", "old\n");
  std::filesystem::create_symlink("keep/target", folder + "/link");
  std::filesystem::create_symlink("link", folder + "/link2");  // a chain of links
  std::filesystem::create_symlink("keep/absent", folder + "/dangling");
  ASSERT_TRUE(Replace(folder + "/link2", "new\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/link"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/link2"));
  EXPECT_EQ(Contents(folder + "/keep/target"), "new\n");
  // A dangling link's target is created.
  ASSERT_TRUE(Replace(folder + "/dangling", "made\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/dangling"));
  EXPECT_EQ(Contents(folder + "/keep/absent"), "made\n");
  EXPECT_EQ(Listing(folder + "/keep"), "absent target ");
}

TEST(OutFile, KeepsTheModeOfTheFileItReplaces) {
  const std::string folder = FreshFolder("mode");
  const std::string path = folder + "/fasta.fas";
  WriteFile(path, "old\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(Replace(path, ""));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Contents(path), "");
}

TEST(OutFile, AnyNameTheFileSystemTakesWorks) {
  // The temporary name is short, so the longest name still fits.
  const std::string folder = FreshFolder("long");
  const std::string name(255, 'n');
  ASSERT_TRUE(Replace(folder + "/" + name, "text\n"));
  EXPECT_EQ(Contents(folder + "/" + name), "text\n");
  EXPECT_EQ(Listing(folder), name + " ");
}

TEST(OutFile, AFailedRenameIsReportedAndLeavesNoTemporary) {
  const std::string folder = FreshFolder("rename");
  const std::string path = folder + "/table";
  OutFile out;
  ASSERT_TRUE(fileio::OpenReplace(out, path));
  fileio::Write(out, "rows\n");
  ASSERT_TRUE(fileio::FinishOut(out));
  // Something made a folder of that name in the meantime.
  std::filesystem::create_directory(path);
  WriteFile(path + "/inside", "");
  EXPECT_FALSE(fileio::CommitOut(out));
  fileio::DiscardOut(out);
  EXPECT_EQ(Listing(folder), "table ");
}

TEST(OutFile, GzipMemberReadsBackAsTheText) {
  const std::string folder = FreshFolder("gzip");
  const std::string path = folder + "/t.gz";
  OutFile out;
  ASSERT_TRUE(fileio::OpenReplace(out, path));
  ASSERT_TRUE(fileio::StartGzipMember(out));
  fileio::Write(out, "a\tb\n");
  ASSERT_TRUE(fileio::FinishOut(out) && fileio::CommitOut(out));
  const std::string bytes = Contents(path);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
  std::string text(16, '\0');
  uLongf size = text.size();
  // gzip data starts with a header zlib's uncompress does not take: check the round trip with inflate.
  z_stream zs{};
  inflateInit2(&zs, 16 + MAX_WBITS);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(text.data());
  zs.avail_out = static_cast<uInt>(size);
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  text.resize(zs.total_out);
  inflateEnd(&zs);
  EXPECT_EQ(text, "a\tb\n");
}

}  // namespace
