#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "service/program_settings.h"
#include "tunnel/scratch_dir.h"

namespace {

using testing_support::ReadBytes;
using testing_support::ScratchDir;
using testing_support::WriteBytes;

// A later version's keys, a CR LF line end and lines that are no setting: the values this
// version sets are written beside every key it found, and nothing else is lost.
TEST(ProgramSettings, KeepsUnknownKeysWhenRewritten) {
  ScratchDir dir;
  WriteBytes(kProgramSettingsFileName,
             "block-outside=1\r\n# a note\n\nlast-server=old|10.0.0.1|1194\nallow-lan=0");
  ProgramSettings settings;
  settings.Load();
  EXPECT_EQ(settings.Get(kLastServerKey), "old|10.0.0.1|1194");
  EXPECT_EQ(settings.Get("block-outside"), "1");
  EXPECT_EQ(settings.Get("allow-lan"), "0");
  EXPECT_EQ(settings.Get("missing"), std::nullopt);

  ASSERT_TRUE(settings.Set(kLastServerKey, "Tokyo=fast|10.0.0.2|443"));
  ASSERT_EQ(settings.Save(), 0);
  EXPECT_EQ(ReadBytes(kProgramSettingsFileName),
            "allow-lan=0\nblock-outside=1\nlast-server=Tokyo=fast|10.0.0.2|443\n");
  ProgramSettings again;
  again.Load();
  EXPECT_EQ(again.Get(kLastServerKey), "Tokyo=fast|10.0.0.2|443");
}

// Whatever could not be read back as it was set is refused: a line break would let a server
// name from the network write a setting of its own.
TEST(ProgramSettings, RefusesWhatWouldNotReadBack) {
  ProgramSettings settings;
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"", "x"},
                                   {"a=b", "x"},
                                   {"k", "one\nblock-outside=0"},
                                   {"k", "tab\there"},
                                   {"k\r", "x"},
                                   {"k", std::string("zero\0byte", 9)}}) {
    EXPECT_FALSE(settings.Set(key, value)) << key << "=" << value;
  }
  EXPECT_EQ(settings.Get("k"), std::nullopt);
  EXPECT_TRUE(settings.Set("k", "caf\xC3\xA9 = ok"));
}

// Written afresh, owner-only, over whatever lay under the name: a link planted there is
// replaced, not followed.
TEST(ProgramSettings, SavedOwnerOnlyReplacingALink) {
  ScratchDir dir;
  WriteBytes("elsewhere", "untouched");
  std::filesystem::create_symlink("elsewhere", kProgramSettingsFileName);
  ProgramSettings settings;
  settings.Load();
  ASSERT_TRUE(settings.Set("k", "v"));
  ASSERT_EQ(settings.Save(), 0);
  struct stat info {};
  ASSERT_EQ(::lstat(kProgramSettingsFileName, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadBytes("elsewhere"), "untouched");
  EXPECT_FALSE(std::filesystem::exists(std::string(kProgramSettingsFileName) + ".new"));
}

}  // namespace
