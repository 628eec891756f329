#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "output.h"
#include "protsieve_test_files.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in `folder`, for spotting temporary files left behind.
std::string listing(const std::string& folder) {
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names += entry.path().filename().string() + " ";
  return names;
}

std::string fresh_folder(const std::string& name) {
  std::string folder = test_folder() + "/" + name;
  std::filesystem::create_directory(folder);
  return folder;
}

TEST(OutFile, ReplacesTheOldFileOnlyWhenCommitted) {
  const std::string folder = fresh_folder("replace");
  const std::string path = folder + "/status";
  std::ofstream(path) << "old\n";
  out_file out;
  ASSERT_TRUE(create_out(out, path));
  put(out, "new ");
  put(out, std::string(3 << 20, 'x'));  // more than one buffer
  EXPECT_EQ(contents(path), "old\n");
  ASSERT_TRUE(finish_out(out));
  EXPECT_EQ(contents(path), "old\n");
  ASSERT_TRUE(commit_out(out));
  EXPECT_EQ(contents(path).size(), 4u + (3u << 20));
  EXPECT_EQ(listing(folder), "status ");
}

TEST(OutFile, DiscardLeavesNothingBehind) {
  const std::string folder = fresh_folder("discard");
  const std::string path = folder + "/dup.tsv";
  std::ofstream(path) << "old\n";
  out_file out;
  ASSERT_TRUE(create_out(out, path));
  put(out, "new\n");
  ASSERT_TRUE(finish_out(out));
  discard_out(out);
  EXPECT_EQ(contents(path), "old\n");
  EXPECT_EQ(listing(folder), "dup.tsv ");
  // A file that did not exist stays absent.
  ASSERT_TRUE(create_out(out, folder + "/new.fas"));
  discard_out(out);
  EXPECT_EQ(listing(folder), "dup.tsv ");
}

TEST(OutFile, WhatCannotBeCreated) {
  const std::string folder = fresh_folder("refuse");
  std::ofstream(folder + "/plain") << "x";
  std::filesystem::create_directory(folder + "/sub");
  for (const std::string& path : {folder + "/missing/x", folder + "/plain/x", folder + "/sub", folder + "/sub/"}) {
    out_file out;
    EXPECT_FALSE(create_out(out, path)) << path;
  }
  EXPECT_EQ(listing(folder + "/sub"), "");
}

TEST(OutFile, DevicesAreWrittenInPlace) {
  out_file out;
  ASSERT_TRUE(create_out(out, "/dev/null"));
  EXPECT_TRUE(out.temp_path.empty());
  put(out, "text\n");
  EXPECT_TRUE(finish_out(out));
  EXPECT_TRUE(commit_out(out));

  // The always-full device accepts the queue and fails when it is written.
  ASSERT_TRUE(create_out(out, "/dev/full"));
  put(out, "text\n");
  EXPECT_FALSE(out.failed);
  EXPECT_FALSE(finish_out(out));
  ASSERT_TRUE(create_out(out, "/dev/full"));
  put(out, std::string(2 << 20, 'x'));
  EXPECT_TRUE(out.failed);  // a full buffer is written at once
  discard_out(out);
}

TEST(OutFile, ALinkKeepsPointingToTheReplacedFile) {
  const std::string folder = fresh_folder("link");
  std::filesystem::create_directory(folder + "/keep");
  std::ofstream(folder + "/keep/target") << "old\n";
  std::filesystem::create_symlink("keep/target", folder + "/link");
  out_file out;
  ASSERT_TRUE(create_out(out, folder + "/link"));
  put(out, "new\n");
  ASSERT_TRUE(finish_out(out));
  ASSERT_TRUE(commit_out(out));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/link"));
  EXPECT_EQ(contents(folder + "/keep/target"), "new\n");
  EXPECT_EQ(listing(folder + "/keep"), "target ");
}

TEST(OutFile, KeepsTheModeOfTheFileItReplaces) {
  const std::string folder = fresh_folder("mode");
  const std::string path = folder + "/fasta.fas";
  std::ofstream(path) << "old\n";
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  out_file out;
  ASSERT_TRUE(create_out(out, path));
  ASSERT_TRUE(finish_out(out));
  ASSERT_TRUE(commit_out(out));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(contents(path), "");
}

}  // namespace
