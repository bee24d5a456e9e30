/*
 * Expands ZIP archives on a POSIX file system and checks what reaches the disk: file modes under
 * various umasks, a volume that is too small, links in the target tree and an entry beyond 4 GiB.
 * The fixture writes an archive into the sandbox's application folder, runs the expander on the
 * matching configuration entry, and turns an EAppException into its code for the tests that
 * compare codes. The umask belongs to the whole process, so a test that changes it has to put it
 * back. The large-entry test goes past the expander and reads through TZipReader directly.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/ExpanderSandbox.h"
#include "support/TestZip.h"
#include "archive/ZipReader.h"
#include "loader/EAppExceptionU.h"
#include "platform/ArchiveFiles.h"
#include "platform/DiskSpace.h"
#include "platform/posix/posix.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

class ZipExpanderPosix : public expandertest::Sandbox {
protected:
  // Writes data.zip anew and asks for the configuration again on each call, so a test can expand
  // several archives one after another into the same folder.
  void Expand(const std::string &bytes) {
    testenv::WriteFile(App() / "data.zip", bytes);
    auto &config = Config({{"data.zip"}});
    Expander(config)->UnZipFile(config.FileList()[0]);
  }
  // 0 stands for an expansion that threw nothing. An exception of another type than EAppException
  // passes through and fails the test.
  int ExpandCode(const std::string &bytes) {
    try {
      Expand(bytes);
    } catch (const EAppException &err) {
      return err.ErrorCode();
    }
    return 0;
  }
  // The mask 07777 keeps setuid, setgid and sticky beside the rwx bits, so a file left at 04755
  // does not pass for 0755. fs::status follows links.
  static unsigned Mode(const fs::path &p) { return static_cast<unsigned>(fs::status(p).permissions()) & 07777; }
};

TEST_F(ZipExpanderPosix, EntriesKeepTheirRecordedRwxBitsOnly) {
  fs::copy_file(testenv::Fixture("archive/infozip.zip"), App() / "data.zip");
  auto &config = Config({{"data.zip"}});
  Expander(config)->UnZipFile(config.FileList()[0]);
  // The umask applies to recorded modes as well; the usual 022 takes nothing from 0755 or 0644.
  EXPECT_EQ(Mode(App() / "run.sh"), 0755u);
  EXPECT_EQ(Mode(App() / "top.txt"), 0644u);

  std::vector<testzip::Entry> entries(3);
  entries[0].Name = "suid";
  // 0106755 is the regular-file type 0100000, setuid and setgid 06000, and the rwx bits 0755.
  entries[0].UnixMode = 0106755; // setuid, setgid and sticky are dropped
  entries[1].Name = "readonly";
  entries[1].UnixMode = 0100444;
  entries[2].Name = "plain"; // no Unix attributes: a new file's mode
  for (auto &e : entries) e.Data = e.Name;
  Expand(testzip::Make(entries));
  EXPECT_EQ(Mode(App() / "suid"), 0755u);
  EXPECT_EQ(Mode(App() / "readonly"), 0444u);
  // umask can be read just by setting it, so it is 0 between these two calls; a file made in that
  // moment by another thread would lose no bits.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(Mode(App() / "plain"), 0666u & ~mask);
  // Stops the test here if the file is writable, since the second expansion would then prove
  // nothing about read-only files.
  ASSERT_EQ(Mode(App() / "readonly"), 0444u);
  // A second expansion replaces the read-only file.
  Expand(testzip::Make(entries));
  EXPECT_EQ(testenv::ReadFile(App() / "readonly"), "readonly");
}

TEST_F(ZipExpanderPosix, RecordedModesLoseWhatTheUmaskTakes) {
  // expected is the rwx part of recorded without the bits of mask: 0755 without 027 is 0750, and
  // 0444 without 077 is 0400.
  struct Case {
    mode_t mask;
    uint32_t recorded;
    unsigned expected;
  } cases[] = {{022, 0100777, 0755}, {077, 0100777, 0700}, {027, 0100755, 0750},
               {077, 0100644, 0600}, {002, 0100777, 0775}, {077, 0100444, 0400}};
  for (const auto &c : cases) {
    std::vector<testzip::Entry> entries(2);
    entries[0].Name = "recorded";
    entries[0].UnixMode = c.recorded;
    entries[1].Name = "unrecorded";
    for (auto &e : entries) e.Data = e.Name;
    // The umask is put back before the first check, so that it covers the expansion and the
    // writing of the archive but nothing later. ExpandCode helps here by returning a code where
    // Expand would throw.
    const mode_t previous = umask(c.mask);
    const int code = ExpandCode(testzip::Make(entries));
    umask(previous);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Mode(App() / "recorded"), c.expected) << std::oct << c.mask << " " << c.recorded;
    EXPECT_EQ(Mode(App() / "unrecorded"), 0666u & ~c.mask) << std::oct << c.mask;
    // The next round expands over this file, so its mode must come from the entry and not from the
    // file already there: the 0600 case meets one left at 0750.
    fs::permissions(App() / "recorded", fs::perms::owner_all, fs::perm_options::add);
  }
}

// An expansion reads the umask once: a change under a scope is not seen, an
// inner scope keeps the outer's, and once the outer ends the umask of the
// moment counts again.
TEST(UmaskScope, TakesTheUmaskOnceUntilTheOuterScopeEnds) {
  const mode_t previous = umask(022);
  {
    const platform::TUmaskScope outer;
    // Changes the real umask of the process while the scope goes on reporting 022.
    umask(077);
    EXPECT_EQ(platform::posix::CurrentUmask(), 022u);
    {
      const platform::TUmaskScope inner;
      EXPECT_EQ(platform::posix::CurrentUmask(), 022u);
    }
    // The end of the inner scope must not discard the value that the outer one still holds.
    EXPECT_EQ(platform::posix::CurrentUmask(), 022u);
  }
  EXPECT_EQ(platform::posix::CurrentUmask(), 077u);
  umask(previous);
}

TEST_F(ZipExpanderPosix, EntryLargerThanARealSmallVolumeEndsIn6006AtOnce) {
  // A tmpfs for the application folder where the system allows one.
  const fs::path volume = App() / "volume";
  fs::create_directories(volume);
  // 16 MiB above the reserve is half the size of the entry below, so the entry outgrows that
  // margin.
  const uint64_t size = platform::kDiskReserveBytes + 16 * 1024 * 1024;
  const std::string options = "size=" + std::to_string(size) + ",mode=0755";
  // Mounting needs privileges that an ordinary user lacks. The skip leaves the test before the
  // guard below exists, so nothing is unmounted that was not mounted.
  if (mount("tmpfs", volume.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  // Unmounts however the test ends, and before the fixture is torn down. MNT_DETACH lets this
  // succeed even if a file on the volume is still open.
  struct Unmount {
    fs::path path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{volume};
  // 32 MiB of zeros, deflated to a few kilobytes: more than the volume has.
  std::vector<testzip::Entry> entries(1);
  entries[0].Name = "zeros.bin";
  entries[0].Data = std::string(32 * 1024 * 1024, '\0');
  testenv::WriteFile(volume / "data.zip", testzip::Make(entries));
  auto &config = Config({{"volume/data.zip"}});
  try {
    Expander(config)->UnZipFile(config.FileList()[0]);
    ADD_FAILURE() << "no error";
  } catch (const EAppException &e) {
    EXPECT_EQ(e.ErrorCode(), 6006);
  }
  // The archive lay on this volume too, so empty means that both data.zip and the partly written
  // zeros.bin are gone.
  EXPECT_TRUE(fs::is_empty(volume));
  EXPECT_TRUE(Pauses.empty());
}

TEST_F(ZipExpanderPosix, LinksInTheTargetTreeThatLeadOutFailTheAttempt) {
  const fs::path outside = Temp / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, App() / "out");
  // The target does not exist yet; writing through the link would create it in outside, where the
  // check for an empty folder finds it.
  fs::create_symlink(outside / "file.txt", App() / "out-file.txt");
  fs::create_symlink(Temp / "nowhere", App() / "dangling");
  fs::create_directories(App() / "real");
  fs::create_directory_symlink(App() / "real", App() / "in");
  // "out/" is a folder entry without a file to write, and the last name starts through the
  // permitted link "in" before it turns to "out".
  for (const char *name : {"out/evil.txt", "out/", "out-file.txt", "dangling/x.txt", "in/../out/evil.txt"}) {
    EXPECT_EQ(ExpandCode(testzip::MakeFiles({{name, "evil"}})), 6006) << name;
    EXPECT_TRUE(fs::is_empty(outside)) << name;
  }
  // A link that stays inside the folder is followed.
  EXPECT_EQ(ExpandCode(testzip::MakeFiles({{"in/ok.txt", "ok"}})), 0);
  EXPECT_EQ(testenv::ReadFile(App() / "real" / "ok.txt"), "ok");
}

// Python's zipfile writes a ZIP64 archive with an entry of 4 GiB + 1 MiB of
// zeros, deflated, so the archive itself stays small; the reader has to carry
// 64-bit sizes and CRC the whole stream.
TEST(ZipLarge, Zip64EntryOver4GiB) {
  testenv::TempDir temp;
  const fs::path zip = temp / "large.zip";
  const std::string script =
      "import sys, zipfile\n"
      "zf = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1)\n"
      "chunk = bytes(1 << 24)\n"
      "info = zipfile.ZipInfo('big.bin', (2021, 3, 4, 12, 34, 56))\n"
      "info.compress_type = zipfile.ZIP_DEFLATED\n"
      "with zf.open(info, 'w', force_zip64=True) as f:\n"
      "    for _ in range(256): f.write(chunk)\n"
      "    f.write(bytes(1 << 20))\n"
      "zf.writestr('after.txt', 'after')\n"
      "zf.close()\n";
  testenv::WriteFile(temp / "make.py", script);
  const std::string command = "python3 '" + temp.Str() + "/make.py' '" + PathUtf8(zip) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);

  const std::string bytes = testenv::ReadFile(zip);
  TMemoryZipSource source(bytes);
  TZipReader reader(source);
  ASSERT_EQ(reader.Count(), 2u);
  // 256 chunks of 16 MiB and one of 1 MiB make 4,296,015,872 bytes. Cut to 32 bits the size would
  // read as 1 MiB.
  EXPECT_EQ(reader.Entry(0).UncompressedSize, (4ull << 30) + (1 << 20));
  auto stream = reader.OpenEntry(0);
  std::string buffer(1 << 22, '\0');
  uint64_t total = 0;
  bool zeros = true;
  for (;;) {
    const size_t n = stream->Read(buffer.data(), buffer.size());
    if (n == 0) break;
    // Bytes from n on are left from an earlier read and do not count; npos, for a buffer of
    // nothing but zeros, also satisfies the comparison.
    zeros = zeros && buffer.find_first_not_of('\0', 0) >= n;
    total += n;
  }
  EXPECT_EQ(total, (4ull << 30) + (1 << 20));
  EXPECT_TRUE(zeros);
  EXPECT_EQ(reader.Entry(1).Name, "after.txt");
  auto after = reader.OpenEntry(1);
  EXPECT_EQ(after->Read(buffer.data(), buffer.size()), 5u);
}

} // namespace
