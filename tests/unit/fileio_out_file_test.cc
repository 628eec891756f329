#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "fileio_test_files.h"
#include "out_file.h"
#include "sys.h"

namespace {

using fileio::OutFile;

// Replaces `path` with `text` through the writer; false when any step fails.
bool Replace(const std::string& path, const std::string& text) {
  OutFile out;
  if (!out.OpenReplace(path).ok()) return false;
  out.Write(text);
  return out.Finish().ok() && out.Commit().ok();
}

TEST(OutFile, ReplacesTheOldFileOnlyWhenCommitted) {
  const std::string folder = FreshFolder("replace");
  const std::string path = folder + "/status";
  WriteFile(path, "old\n");
  OutFile out;
  ASSERT_TRUE(out.OpenReplace(path).ok());
  out.Write("new ");
  out.Write(std::string(3 << 20, 'x'));  // more than one buffer
  EXPECT_EQ(Contents(path), "old\n");
  ASSERT_TRUE(out.Finish().ok());
  EXPECT_EQ(Contents(path), "old\n");
  ASSERT_TRUE(out.Commit().ok());
  EXPECT_EQ(Contents(path).size(), 4u + (3u << 20));
  EXPECT_EQ(Listing(folder), "status ");
}

TEST(OutFile, DiscardAndDestructionLeaveNothingBehind) {
  const std::string folder = FreshFolder("discard");
  const std::string path = folder + "/dup.tsv";
  WriteFile(path, "old\n");
  OutFile out;
  ASSERT_TRUE(out.OpenReplace(path).ok());
  out.Write("new\n");
  ASSERT_TRUE(out.Finish().ok());
  out.Discard();
  EXPECT_EQ(Contents(path), "old\n");
  EXPECT_EQ(Listing(folder), "dup.tsv ");
  {
    // Unwinding (out of memory) drops an unfinished file the same way.
    OutFile dropped;
    ASSERT_TRUE(dropped.OpenReplace(folder + "/new.fas").ok());
    dropped.Write("text\n");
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
    const fileio::Result opened = out.OpenReplace(c.path);
    EXPECT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error(), c.error) << c.path;
  }
  EXPECT_EQ(Listing(folder), "plain sub ");
  EXPECT_EQ(Listing(folder + "/sub"), "");
}

TEST(OutFile, DevicesAreWrittenInPlace) {
  OutFile out;
  ASSERT_TRUE(out.OpenReplace("/dev/null").ok());
  out.Write("text\n");
  EXPECT_TRUE(out.Commit().ok());
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));  // not renamed over

  // The always-full device accepts the queue and fails when it is written.
  ASSERT_TRUE(out.OpenReplace("/dev/full").ok());
  out.Write("text\n");
  EXPECT_FALSE(out.failed());
  const fileio::Result finished = out.Finish();
  EXPECT_STREQ(finished.call(), "write");
  EXPECT_EQ(finished.error(), ENOSPC);
  EXPECT_EQ(out.Commit().error(), ENOSPC);  // a commit gives the same failure
  ASSERT_TRUE(out.OpenReplace("/dev/full").ok());
  out.Write(std::string(2 << 20, 'x'));
  EXPECT_TRUE(out.failed());  // a full buffer is written at once
  out.Discard();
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

// When the new file's mode cannot be set, the replace fails with the call and
// its errno, and neither a temporary file nor a change is left behind, for an
// existing file and a new one alike.
TEST(OutFile, AModeThatCannotBeSetFailsTheReplace) {
  const std::string folder = FreshFolder("mode_fails");
  WriteFile(folder + "/old", "old\n");
  ASSERT_EQ(chmod((folder + "/old").c_str(), 0640), 0);
  fileio::FailFchmodWith(EPERM);
  for (const std::string name : {"old", "new"}) {
    OutFile out;
    const fileio::Result opened = out.OpenReplace(folder + "/" + name);
    EXPECT_FALSE(opened.ok()) << name;
    EXPECT_STREQ(opened.call(), "fchmod") << name;
    EXPECT_EQ(opened.error(), EPERM) << name;
    EXPECT_EQ(Listing(folder), "old ") << name;
  }
  fileio::FailFchmodWith(0);
  EXPECT_EQ(Contents(folder + "/old"), "old\n");
  ASSERT_TRUE(Replace(folder + "/new", "made\n"));
  EXPECT_EQ(Listing(folder), "new old ");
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
  ASSERT_TRUE(out.OpenReplace(path).ok());
  out.Write("rows\n");
  ASSERT_TRUE(out.Finish().ok());
  // Something made a folder of that name in the meantime.
  std::filesystem::create_directory(path);
  WriteFile(path + "/inside", "");
  EXPECT_FALSE(out.Commit().ok());
  out.Discard();
  EXPECT_EQ(Listing(folder), "table ");
}

TEST(OutFile, GzipMemberReadsBackAsTheText) {
  const std::string folder = FreshFolder("gzip");
  const std::string path = folder + "/t.gz";
  OutFile out;
  ASSERT_TRUE(out.OpenReplace(path).ok());
  ASSERT_TRUE(out.StartGzipMember().ok());
  out.Write("a\tb\n");
  ASSERT_TRUE(out.Finish().ok() && out.Commit().ok());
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
