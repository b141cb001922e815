/*
 * Tests the archive class through real files below a device root: archives are written by the
 * class, by the zip command, by python3, or by altering single bytes of a sound one, then opened
 * and extracted. Writing is checked with outside readers (unzip, zipinfo, python3), so a
 * misreading shared by writer and reader would still show. Refusals are checked by what is left on
 * disk as well as by the result: old files keep their bytes and no stray files appear. Tests that
 * alter bytes rely on fixed zip field offsets, so they depend on the exact layout the writer
 * produces.
 */
#include "sync/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "platform/fault_injection.h"
#include "platform/registry.h"
#include "testing/test_env.h"

using testing_env::ReadDeviceFile;
using testing_env::RunCommand;
using testing_env::WriteDeviceFile;

namespace {

// The archive class takes device paths, while shell commands and std::filesystem need the path on
// the host, so tests go through Host for the latter. Put is also used for files in folders that do
// not exist yet, so the tests depend on it making them.
class ZipArchiveTest : public DeviceTest {
 protected:
  std::string Host(const char16_t* device) { return platform::DeviceToHostPath(device); }
  std::string Bytes(const char16_t* device) { return ReadDeviceFile(CString(device)); }
  void Put(const char16_t* device, const std::string& bytes) { WriteDeviceFile(CString(device), bytes); }
  // Patches bytes of a device file in place.
  void Patch(const char16_t* device, size_t offset, const std::string& bytes) {
    std::string all = Bytes(device);
    all.replace(offset, bytes.size(), bytes);
    Put(device, all);
  }
  // Builds compressible text whose 22-character period is disturbed every 997 bytes by XOR with 0,
  // 1, 2 in turn. Byte 7 is 'a'; byte 997 has the same place in the period (997 % 22 = 7) but is
  // 'a' ^ 1 = '`'. The result depends on n alone, so a test can call it again for the expected
  // contents.
  static std::string Pattern(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>("field data 0123456789\n"[i % 22] ^ (i / 997 % 3));
    return s;
  }
  // Writes an archive of the named entries, each holding its own name.
  void MakeArchive(const char16_t* path, std::initializer_list<const char16_t*> names) {
    // Every entry gets these same seven bytes, and several tests compare extracted files with
    // "payload". The source stays on the device as \src.bin and counts when a test counts files.
    Put(u"\\src.bin", "payload");
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(path, CREATE_ALWAYS));
    // Level -1 is zlib's default compression and 8 its default memory level. The ASSERT macros
    // return from the function they stand in, which is why this helper must return void.
    for (const char16_t* n : names) ASSERT_TRUE(zip.AddFile(u"\\src.bin", n, -1, 8));
    ASSERT_TRUE(zip.Close());
  }
};

TEST_F(ZipArchiveTest, FolderTreePassesUnzipAndReadsBack) {
  std::string big = Pattern(100000);
  Put(u"\\Data\\Job1.xml", "<job/>");
  Put(u"\\Data\\Job1.dbf", big);
  Put(u"\\Data\\Job1.shp", "");  // empty file
  Put(u"\\Data\\Job1\\layer.txt", "in a folder of the base name");
  Put(u"\\Data\\Job1\\.hidden\\skip.txt", "skipped");
  Put(u"\\Data\\Job1\\.dotfile", "kept");
  Put(u"\\Data\\Job2.xml", "not this job");

  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\pkg.zip", CREATE_ALWAYS));
  // With no name template the entry names follow the relative pattern. The pattern must also match
  // the folder "Job1", which has no dot, or layer.txt would be missing. A leading dot excludes
  // folders only: .hidden is skipped with its contents, .dotfile is packed.
  ASSERT_TRUE(zip.AddFolderTree(u"\\Data", u"Job1.*", nullptr, -1, 8));
  ASSERT_TRUE(zip.Close());

  std::string out;
  std::string host = Host(u"\\pkg.zip");
  // The order of the commands matters: zipinfo -1 prints bare names one to a line, and coming
  // last, its first name follows the line break that ends the verbose listing. The search for a
  // name between two line breaks below needs that.
  ASSERT_EQ(RunCommand("unzip -t '" + host + "' && zipinfo -v '" + host + "' && zipinfo -1 '" + host + "'", &out), 0)
      << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  for (const char* name : {"Job1.xml", "Job1.dbf", "Job1.shp", "Job1/layer.txt", "Job1/.dotfile"})
    EXPECT_NE(out.find(std::string("\n") + name + "\n"), std::string::npos) << name << out;
  EXPECT_EQ(out.find("skip.txt"), std::string::npos);
  EXPECT_EQ(out.find("Job2"), std::string::npos);
  EXPECT_EQ(out.find("extended local header:                          yes"), std::string::npos);  // no data descriptors
  // Guards the check before it: if zipinfo worded or spaced this line differently, the search for
  // "yes" would find nothing and pass without proving anything. Finding the "no" form shows the
  // wording still matches.
  EXPECT_NE(out.find("extended local header:                          no"), std::string::npos);

  CZipArchive read;
  ASSERT_TRUE(read.Open(u"\\pkg.zip", OPEN_EXISTING));
  ASSERT_EQ(read.Entries().size(), 5u);
  for (const CZipEntry& e : read.Entries()) {
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.modTime, 0);
    if (e.name == "Job1.shp") {
      EXPECT_EQ(e.uncompressedSize, 0u);
      // An empty stream is one final block with fixed codes: 3 header bits and a 7-bit
      // end-of-block code make 10 bits, rounded up to 2 bytes. An empty source therefore still
      // runs through deflate and is not stored with size 0.
      EXPECT_EQ(e.compressedSize, 2u);  // the empty deflate stream
    }
  }
  // The folder \Out does not exist before this call, so extraction has to make the target folder
  // as well as Job1 inside it.
  ASSERT_TRUE(read.ExtractAll(u"\\Out", true));
  read.Close();
  EXPECT_EQ(Bytes(u"\\Out\\Job1.dbf"), big);
  EXPECT_EQ(Bytes(u"\\Out\\Job1\\layer.txt"), "in a folder of the base name");
  EXPECT_EQ(Bytes(u"\\Out\\Job1.shp"), "");
}

TEST_F(ZipArchiveTest, EmptyArchiveIsTheEndRecordAlone) {
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\empty.zip", CREATE_ALWAYS));
  ASSERT_TRUE(zip.Close());
  std::string bytes = Bytes(u"\\empty.zip");
  // 22 bytes is the fixed part of the end record, so there is no comment and no directory. Open
  // must then accept a file of just the smallest possible size.
  ASSERT_EQ(bytes.size(), 22u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x05\x06", 4));
  ASSERT_TRUE(zip.Open(u"\\empty.zip", OPEN_EXISTING));
  EXPECT_TRUE(zip.Entries().empty());
}

TEST_F(ZipArchiveTest, ForeignArchivesAreReadOrRefused) {
  std::string big = Pattern(50000);
  Put(u"\\in\\a.txt", big);
  Put(u"\\in\\sub\\b.txt", "second");
  std::string in = Host(u"\\in");
  std::string out;
  // Stored, deflated with a comment, and written to a stream (data descriptors).
  ASSERT_EQ(RunCommand("cd '" + in + "' && zip -q -0 -r ../stored.zip a.txt sub && zip -q -9 -r ../deflated.zip "
                       "a.txt sub && echo 'made by hand' | zip -q -z ../deflated.zip && cat a.txt | zip -q - - "
                       "> ../stream.zip",
                       &out),
            0)
      << out;
  // The two archives cover both storage methods, plain bytes (-0) and deflate (-9). Because of -r
  // each also holds an entry for the folder "sub" itself, and that entry must count as extracted
  // or ExtractAll would return false.
  for (const char16_t* name : {u"\\stored.zip", u"\\deflated.zip"}) {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(name, OPEN_EXISTING)) << CString(name);
    EXPECT_TRUE(zip.ExtractAll(u"\\x", true));
    zip.Close();
    EXPECT_EQ(Bytes(u"\\x\\a.txt"), big);
    EXPECT_EQ(Bytes(u"\\x\\sub\\b.txt"), "second");
    EXPECT_TRUE(std::filesystem::is_directory(Host(u"\\x\\sub")));
  }
  CZipArchive commented;
  ASSERT_TRUE(commented.Open(u"\\deflated.zip", OPEN_EXISTING));
  EXPECT_EQ(commented.Comment(), "made by hand");
  commented.Close();

  // The stream's entry keeps its sizes in a data descriptor: refused.
  CZipArchive stream;
  // Opening succeeds because the central directory does carry the entry's sizes; zip could not
  // seek back on a pipe to put them in the local header. The refusal therefore belongs to
  // extraction, and the archive can still be listed.
  ASSERT_TRUE(stream.Open(u"\\stream.zip", OPEN_EXISTING));
  ASSERT_EQ(stream.Entries().size(), 1u);
  EXPECT_FALSE(stream.ExtractAll(u"\\y", true));
}

TEST_F(ZipArchiveTest, ReadingLeavesTheArchiveUntouched) {
  MakeArchive(u"\\a.zip", {u"one.txt", u"two\\three.txt"});
  std::string before = Bytes(u"\\a.zip");
  struct stat st1 {}, st2 {};
  ::stat(Host(u"\\a.zip").c_str(), &st1);
  {
    // There is no explicit Close: the object is destroyed before the second stat, so a write made
    // on destruction would be seen too.
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\a.zip", OPEN_EXISTING));
    ASSERT_TRUE(zip.ExtractAll(u"\\t", true));
  }
  ::stat(Host(u"\\a.zip").c_str(), &st2);
  EXPECT_EQ(Bytes(u"\\a.zip"), before);
  // Rewriting the archive with identical bytes would pass the comparison above, so the nanoseconds
  // of the modification time are compared as well.
  EXPECT_EQ(st1.st_mtim.tv_nsec, st2.st_mtim.tv_nsec);
  EXPECT_EQ(Bytes(u"\\t\\two\\three.txt"), "payload");
}

TEST_F(ZipArchiveTest, AddingToAnExistingArchiveKeepsItsEntries) {
  MakeArchive(u"\\a.zip", {u"one.txt"});
  Put(u"\\more.txt", "more");
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\a.zip", OPEN_EXISTING));
  // A new entry in an opened archive requires the directory to be written again, now for both
  // entries and at a new offset. unzip -t below follows the offsets and checks both entries' data.
  ASSERT_TRUE(zip.AddFile(u"\\more.txt", u"more.txt", -1, 8));
  ASSERT_TRUE(zip.Close());
  std::string out;
  EXPECT_EQ(RunCommand("unzip -t '" + Host(u"\\a.zip") + "'", &out), 0) << out;
  EXPECT_NE(out.find("one.txt"), std::string::npos);
  EXPECT_NE(out.find("more.txt"), std::string::npos);
}

TEST_F(ZipArchiveTest, UnsafeNamesAreRefusedAndTheOthersExtracted) {
  MakeArchive(u"\\bad.zip", {u"..\\escape.txt", u"\\rooted.txt", u"a\\..\\..\\up.txt", u"C:\\drive.txt",
                              u"link\\through.txt", u"good\\ok.txt", u"nul_name.txt"});
  // Give the last name a NUL byte in both headers (it then reads as "nul").
  std::string bytes = Bytes(u"\\bad.zip");
  // The name occurs once in the local header and once in the central record, and both must change
  // alike or the entry would be refused for the mismatch instead. Only the underscore at index 3
  // is replaced, so the stored name length of 12 stays right and reaches beyond the NUL.
  for (size_t at = bytes.find("nul_name.txt"); at != std::string::npos; at = bytes.find("nul_name.txt", at + 1))
    bytes[at + 3] = '\0';
  Put(u"\\bad.zip", bytes);
  testing_env::MakeDeviceFolder(CString(u"\\Target"));
  testing_env::MakeDeviceFolder(CString(u"\\Elsewhere"));
  // The link must be in place before extraction, so that "link\through.txt" has a plain name and
  // only the folder on disk leads it elsewhere.
  ASSERT_EQ(::symlink(Host(u"\\Elsewhere").c_str(), (Host(u"\\Target") + "/link").c_str()), 0);

  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\bad.zip", OPEN_EXISTING));
  EXPECT_FALSE(zip.ExtractAll(u"\\Target", true));
  EXPECT_EQ(Bytes(u"\\Target\\good\\ok.txt"), "payload");
  EXPECT_FALSE(std::filesystem::exists(Host(u"\\Elsewhere\\through.txt")));
  EXPECT_FALSE(std::filesystem::exists(Host(u"\\escape.txt")));
  EXPECT_FALSE(std::filesystem::exists(Host(u"\\rooted.txt")));
  EXPECT_FALSE(std::filesystem::exists(Host(u"\\up.txt")));
  EXPECT_FALSE(std::filesystem::exists(Host(u"\\Target\\nul")));
  size_t files = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(root_)) files += e.is_regular_file();
  // The total catches files in places not checked by name, such as one made for "C:\drive.txt" or
  // a temporary left behind. The iterator does not descend through the symbolic link, and the link
  // itself leads to a folder, so neither adds to the count.
  EXPECT_EQ(files, 3u);  // src.bin, bad.zip and ok.txt
}

TEST_F(ZipArchiveTest, DamagedEntriesFailAndKeepTheOldFile) {
  Put(u"\\src.txt", Pattern(20000));
  {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\d.zip", CREATE_ALWAYS));
    ASSERT_TRUE(zip.AddFile(u"\\src.txt", u"a.txt", -1, 8));
    ASSERT_TRUE(zip.AddFile(u"\\src.txt", u"b.txt", -1, 8));
    ASSERT_TRUE(zip.Close());
  }
  std::string good = Bytes(u"\\d.zip");
  struct Case {
    const char* what;
    size_t offset;  // in the first entry
    std::string bytes;
  };
  // Local header 30 bytes + "a.txt"; data from 35.
  const Case cases[] = {
      {"flipped data byte", 35 + 200, "\x55"},
      {"wrong CRC in both headers", 14, "\x01\x02\x03\x04"},
      {"larger size in both headers", 22, "\xff\xff\x00\x00"},
  };
  // Each case XORs bytes of a fresh copy of the sound archive, so damage does not add up. The size
  // case turns the low 16 bits of 20000 (0x4E20) into 0xB1DF, that is 45535, more than the data
  // inflates to.
  for (const Case& c : cases) {
    std::string bytes = good;
    for (size_t i = 0; i < c.bytes.size(); ++i) bytes[c.offset + i] = static_cast<char>(bytes[c.offset + i] ^ c.bytes[i]);
    // Offsets below 30 lie in the local header, and the central record must be changed the same
    // way, or the entry would fail on differing headers before its data is looked at. The central
    // record has one more 2-byte field near its start, hence the + 2: the CRC at 14 is at 16
    // there, the size at 22 is at 24. The first record found belongs to a.txt.
    if (c.offset < 30) {  // the central record's copy of the field
      size_t central = bytes.find("PK\x01\x02");
      for (size_t i = 0; i < c.bytes.size(); ++i)
        bytes[central + c.offset + 2 + i] = static_cast<char>(bytes[central + c.offset + 2 + i] ^ c.bytes[i]);
    }
    Put(u"\\d2.zip", bytes);
    Put(u"\\Out\\a.txt", "old");
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\d2.zip", OPEN_EXISTING)) << c.what;
    EXPECT_FALSE(zip.ExtractAll(u"\\Out", true)) << c.what;
    EXPECT_EQ(Bytes(u"\\Out\\a.txt"), "old") << c.what;
    // b.txt comes after the damaged entry, so its contents prove that extraction went on past the
    // failure.
    EXPECT_EQ(Bytes(u"\\Out\\b.txt"), Pattern(20000)) << c.what;
  }
}

TEST_F(ZipArchiveTest, ExistingTargetWithoutOverwriteFails) {
  MakeArchive(u"\\a.zip", {u"one.txt", u"two.txt"});
  Put(u"\\Out\\one.txt", "mine");
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\a.zip", OPEN_EXISTING));
  // The result is false because of one.txt alone; two.txt, which comes after it, must still be
  // written.
  EXPECT_FALSE(zip.ExtractAll(u"\\Out", false));
  EXPECT_EQ(Bytes(u"\\Out\\one.txt"), "mine");
  EXPECT_EQ(Bytes(u"\\Out\\two.txt"), "payload");
}

// The entries' files are put in place together; a name an earlier entry
// already takes (as written or in another case) replaces that file, or
// without overwriting fails, as it would one entry after another.
TEST_F(ZipArchiveTest, RepeatedNamesActAsOneAfterAnother) {
  std::string out;
  ASSERT_EQ(RunCommand("cd '" + Host(u"\\") + "' && python3 -c \"import zipfile\n"
                       "z = zipfile.ZipFile('dup.zip', 'w')\n"
                       "z.writestr('dup.txt', 'first'); z.writestr('other.txt', 'other'); z.writestr('DUP.txt', 'second')\n"
                       "z.close()\" 2>&1",
                       &out),
            0)
      << out;
  struct Case {
    bool overwrite;
    bool ok;
    const char* content;
  };
  for (const Case& c : {Case{true, true, "second"}, Case{false, false, "first"}}) {
    // Clearing the folder makes the clash come from the archive itself. Otherwise the second case
    // would meet files of the first and fail for every entry instead of one.
    std::filesystem::remove_all(Host(u"\\Out"));
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\dup.zip", OPEN_EXISTING));
    // Starting from -1, a value ExtractAll has no reason to report, shows whether the count was
    // set at all; a start of 0 would hide that in the case that succeeds.
    int failed = -1;
    EXPECT_EQ(zip.ExtractAll(u"\\Out", c.overwrite, &failed), c.ok) << c.overwrite;
    EXPECT_EQ(failed, c.ok ? 0 : 1) << c.overwrite;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host(u"\\Out")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // One file remains for "dup.txt" and "DUP.txt", under the spelling that came first, even when
    // the later entry's contents replace it. The list is sorted because a directory iterator gives
    // no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"dup.txt", "other.txt"})) << c.overwrite;
    EXPECT_EQ(Bytes(u"\\Out\\dup.txt"), c.content) << c.overwrite;
  }
}

// A call that fails while a package unpacks over older files (in the first
// group of files put in place together, or in a later one) fails that one
// entry: its file stays wholly old, every other file is wholly new, no
// temporary is left behind and the unpack reports the failure. Helpers that
// cannot be started leave the syncs to the unpacking thread.
TEST_F(ZipArchiveTest, AFailureWhileUnpackingFailsOneEntryAndKeepsItsOldFile) {
  // Six more than the most files a batch holds waiting, so one archive needs a full first group
  // and a short second one. Tying the number to the constant keeps both groups in the test if the
  // batch size changes.
  const int entries = static_cast<int>(platform::CAtomicFileBatch::kMostWaiting) + 6;
  std::string out;
  ASSERT_EQ(RunCommand("cd '" + Host(u"\\") + "' && python3 -c \"import zipfile\n"
                       "z = zipfile.ZipFile('many.zip', 'w', zipfile.ZIP_DEFLATED)\n"
                       "for i in range(" + std::to_string(entries) + "): z.writestr('e%03d.txt' % i, 'new %d' % i)\n"
                       "z.close()\" 2>&1",
                       &out),
            0)
      << out;
  namespace faults = platform::faults;
  struct Case {
    faults::Kind kind;
    long nth;
    bool sticky;
    int failed;
  };
  // This is kMostWaiting + 4, past the first group and still before the last file.
  const long late = entries - 2;  // among the files of the second group
  const Case cases[] = {
      {faults::Kind::kCreate, 3, false, 1},      {faults::Kind::kWrite, 3, false, 1},
      {faults::Kind::kSync, 3, false, 1},        {faults::Kind::kSync, late, false, 1},
      {faults::Kind::kRename, 3, false, 1},      {faults::Kind::kRename, late, false, 1},
      {faults::Kind::kThreadStart, 1, true, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(faults::KindName(c.kind)) + ":" + std::to_string(c.nth);
    std::filesystem::remove_all(Host(u"\\Out"));
    // Every target exists beforehand, so each extraction is a replacement, and a file that still
    // reads "old" marks an entry that failed. The new contents hold the entry's number, which
    // would also show contents put under a wrong name.
    for (int i = 0; i < entries; ++i) Put(FormatString(u"\\Out\\e%03d.txt", i).GetString(), "old");
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\many.zip", OPEN_EXISTING)) << what;
    // Armed only after the old files are written and the archive is open, so the count of calls
    // starts with the extraction. It is disarmed right after, before the checks below touch files
    // themselves.
    faults::Arm(c.kind, c.nth, c.sticky);
    int failed = -1;
    const bool ok = zip.ExtractAll(u"\\Out", true, &failed);
    faults::Disarm();
    EXPECT_EQ(ok, c.failed == 0) << what;
    EXPECT_EQ(failed, c.failed) << what;
    int old = 0, files = 0;
    for (int i = 0; i < entries; ++i) {
      const std::string bytes = Bytes(FormatString(u"\\Out\\e%03d.txt", i).GetString());
      if (bytes == "old") {
        ++old;
      } else {
        EXPECT_EQ(bytes, "new " + std::to_string(i)) << what;
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(Host(u"\\Out"))) {
      ++files;
      EXPECT_FALSE(platform::IsTemporaryFileName(entry.path().filename().string())) << what << entry.path();
    }
    // Exactly as many old files as reported failures: a greater number would mean a failure not
    // reported, a smaller one a file replaced although its entry was counted as failed.
    EXPECT_EQ(old, c.failed) << what;
    EXPECT_EQ(files, entries) << what;
  }
}

TEST_F(ZipArchiveTest, FolderEntriesBecomeFolders) {
  MakeArchive(u"\\a.zip", {u"deep\\er\\file.txt"});
  // A foreign archive with folder entries of its own.
  testing_env::MakeDeviceFolder(CString(u"\\in\\p\\q"));
  std::string out;
  ASSERT_EQ(RunCommand("cd '" + Host(u"\\in") + "' && zip -q -r ../f.zip p", &out), 0) << out;
  // The two archives differ in how folders come about: a.zip has only a file entry, whose parent
  // folders must be made on the way, while f.zip has only the entries "p/" and "p/q/" and no file
  // at all.
  for (const char16_t* name : {u"\\a.zip", u"\\f.zip"}) {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(name, OPEN_EXISTING));
    EXPECT_TRUE(zip.ExtractAll(u"\\Out", true));
  }
  EXPECT_EQ(Bytes(u"\\Out\\deep\\er\\file.txt"), "payload");
  EXPECT_TRUE(std::filesystem::is_directory(Host(u"\\Out\\p\\q")));
}

TEST_F(ZipArchiveTest, DirectoryChecksOnOpen) {
  MakeArchive(u"\\a.zip", {u"one.txt"});
  std::string good = Bytes(u"\\a.zip");
  // The archive has no comment, so its end record is the last 22 bytes. The offsets below count
  // from here: 10 is the total number of entries, 12 the directory's size, 20 the comment's
  // length.
  size_t end = good.size() - 22;

  // A comment of the largest size is found.
  std::string longComment = good;
  // The length is a 16-bit field, so 0xFFFF, or 65535, is the longest comment. The end record then
  // starts 65535 + 22 = 65557 bytes before the end of the file, the furthest back a search has to
  // go.
  longComment[end + 20] = '\xff';
  longComment[end + 21] = '\xff';
  longComment += std::string(65535, 'c');
  Put(u"\\long.zip", longComment);
  CZipArchive zip;
  EXPECT_TRUE(zip.Open(u"\\long.zip", OPEN_EXISTING));
  EXPECT_EQ(zip.Comment().size(), 65535u);
  zip.Close();

  std::string noEnd = good;
  noEnd[end] = 'X';
  std::string countsDiffer = good;
  // Only the total changes to 2; the count for this disk at offset 8 stays 1, as does the number
  // of records really there.
  countsDiffer[end + 10] = 2;
  std::string overlaps = good;
  // One byte more makes the directory reach into the end record that follows it.
  overlaps[end + 12] = static_cast<char>(overlaps[end + 12] + 1);
  std::string farComment = good + std::string(65536, 'c');  // end record out of reach
  std::string badMethod = good;
  // Offset 10 of a central record is the method. An unknown one refuses the archive on opening,
  // not only the entry on extraction.
  badMethod[good.find("PK\x01\x02") + 10] = 12;  // bzip2
  // Copies cut inside the entry's data, inside the central record and inside
  // the end record.
  const std::string cutInData = good.substr(0, 40);
  const std::string cutInCentral = good.substr(0, good.find("PK\x01\x02") + 20);
  // The signature survives this cut, but only 10 of the record's 22 bytes do, so finding the
  // signature is not enough to read the record.
  const std::string cutInEnd = good.substr(0, end + 10);
  for (const std::string& bytes :
       {noEnd, countsDiffer, overlaps, farComment, badMethod, cutInData, cutInCentral, cutInEnd}) {
    Put(u"\\bad.zip", bytes);
    EXPECT_FALSE(zip.Open(u"\\bad.zip", OPEN_EXISTING));
    // The same object is used for every case, so a refused Open must leave it closed and ready for
    // the next one.
    EXPECT_FALSE(zip.IsOpen());
  }
  EXPECT_FALSE(zip.Open(u"\\missing.zip", OPEN_EXISTING));
}

TEST_F(ZipArchiveTest, UnreadableSourceFailsTheEntry) {
  testing_env::MakeDeviceFolder(CString(u"\\folder"));
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\a.zip", CREATE_ALWAYS));
  EXPECT_FALSE(zip.AddFile(u"\\missing.txt", u"m.txt", -1, 8));
  // Here the failure comes while the source is read, not when it is opened, so part of an entry
  // may already be in the archive. The next file added and the unzip test below prove that nothing
  // of it remains in the way.
  EXPECT_FALSE(zip.AddFile(u"\\folder", u"f.txt", -1, 8));  // opens, cannot be read
  Put(u"\\ok.txt", "fine");
  EXPECT_TRUE(zip.AddFile(u"\\ok.txt", u"ok.txt", -1, 8));
  ASSERT_TRUE(zip.Close());
  std::string out;
  EXPECT_EQ(RunCommand("unzip -t '" + Host(u"\\a.zip") + "' && zipinfo -1 '" + Host(u"\\a.zip") + "'", &out), 0)
      << out;
  EXPECT_EQ(out.find("f.txt"), std::string::npos) << out;
}

// A package whose 200 names all point at one entry's data (a "zip bomb").
TEST_F(ZipArchiveTest, EntriesSharingTheirDataRefuseThePackage) {
  Put(u"\\src.txt", Pattern(75000));
  {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\one.zip", CREATE_ALWAYS));
    ASSERT_TRUE(zip.AddFile(u"\\src.txt", u"e000.txt", -1, 8));
    ASSERT_TRUE(zip.Close());
  }
  std::string bytes = Bytes(u"\\one.zip");
  const size_t central = bytes.find("PK\x01\x02");
  // With a single entry, the directory is just this record, from its signature up to the 22-byte
  // end record.
  const std::string record = bytes.substr(central, bytes.size() - 22 - central);
  std::string directory;
  for (int i = 0; i < 200; ++i) {
    std::string copy = record;
    char name[8];
    std::snprintf(name, sizeof name, "%03d", i);
    // The name follows 46 fixed bytes, and + 1 keeps its "e": for i = 17 the name becomes
    // "e017.txt". Its length is unchanged, and so is the copied offset of the local header, which
    // makes all copies point at the same data.
    copy.replace(46 + 1, 3, name);
    directory += copy;
  }
  std::string end = bytes.substr(bytes.size() - 22);
  // Both counts, for this disk and in total, must be set alike or Open would refuse the archive
  // before the overlap is examined.
  for (int at : {8, 10}) end[at] = static_cast<char>(200), end[at + 1] = 0;
  const std::uint32_t size = static_cast<std::uint32_t>(directory.size());
  // The size is stored low byte first. Records of 46 + 8 bytes make 200 * 54 = 10800 = 0x2A30,
  // written as 30 2A 00 00. The directory's offset needs no change, since it still starts where
  // the single record did.
  for (int i = 0; i < 4; ++i) end[12 + i] = static_cast<char>(size >> (8 * i));
  Put(u"\\bomb.zip", bytes.substr(0, central) + directory + end);

  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\bomb.zip", OPEN_EXISTING));
  ASSERT_EQ(zip.Entries().size(), 200u);
  int failed = 0;
  EXPECT_FALSE(zip.ExtractAll(u"\\Out", true, &failed));
  EXPECT_EQ(failed, 200);
  // The reason matters as much as the refusal: the copies' names also differ from the local
  // header, and a failure for that would not show the layout check. The declared total, 200 *
  // 75000 = 15 million bytes, is far below the default limit.
  EXPECT_NE(zip.ErrorText().Find(u"overlap"), -1) << zip.ErrorText();
  EXPECT_FALSE(std::filesystem::exists(Host(u"\\Out")));  // nothing written
}

TEST_F(ZipArchiveTest, PackagesAboveTheSizeLimitAreRefusedBeforeWriting) {
  // One file of 716,800 bytes fits in 1 MB, but two make 1,433,600, above 1,048,576 and below
  // 2,097,152. Only a check of the sum tells the two limits apart.
  Put(u"\\src.txt", std::string(700 * 1024, 'z'));
  {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\big.zip", CREATE_ALWAYS));
    ASSERT_TRUE(zip.AddFile(u"\\src.txt", u"a.txt", -1, 8));
    ASSERT_TRUE(zip.AddFile(u"\\src.txt", u"b.txt", -1, 8));
    ASSERT_TRUE(zip.Close());
  }
  EXPECT_EQ(CZipArchive::ExtractLimit(), 1024ull * 1024 * 1024);  // the default
  struct Case {
    int limitMB;
    bool extracted;
  } cases[] = {{1, false}, {2, true}};
  for (const Case& c : cases) {
    RegWriteNumber(ProgramSubKeyPath(CZipArchive::kExtractLimitKey), CZipArchive::kExtractLimitValue,
                   static_cast<DWORD>(c.limitMB), false);
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\big.zip", OPEN_EXISTING));
    int failed = -1;
    EXPECT_EQ(zip.ExtractAll(u"\\Out", true, &failed), c.extracted) << c.limitMB;
    EXPECT_EQ(failed, c.extracted ? 0 : 2);
    EXPECT_EQ(std::filesystem::exists(Host(u"\\Out\\a.txt")), c.extracted) << c.limitMB;
    if (!c.extracted) { EXPECT_NE(zip.ErrorText().Find(u"1 MB allowed"), -1) << zip.ErrorText(); }
  }
  platform::RegClearAll();  // the registry as the test found it: empty
}

// Every entry is a file written and synced: a small archive of very many
// (empty) entries is refused as a whole before anything is written.
TEST_F(ZipArchiveTest, PackagesOfTooManyEntriesAreRefusedBeforeWriting) {
  std::string out;
  ASSERT_EQ(RunCommand("cd '" + Host(u"\\") + "' && python3 -c \"import zipfile\n"
                       "z = zipfile.ZipFile('many.zip', 'w')\n"
                       "for i in range(" + std::to_string(CZipArchive::kMaxEntries + 1) + "): z.writestr('e%d.txt' % i, '')\n"
                       "z.close()\"",
                       &out),
            0)
      << out;
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\many.zip", OPEN_EXISTING));
  // Opening and listing has no such limit; one entry too many is refused only by ExtractAll. The
  // entries are empty, so the size limit cannot be what refuses them.
  EXPECT_EQ(zip.Entries().size(), CZipArchive::kMaxEntries + 1);
  int failed = -1;
  EXPECT_FALSE(zip.ExtractAll(u"\\Out", true, &failed));
  EXPECT_EQ(failed, static_cast<int>(CZipArchive::kMaxEntries + 1));
  // The number is spelled out in the expected text, so a change of kMaxEntries needs a change here
  // too.
  EXPECT_NE(zip.ErrorText().Find(u"10000 allowed"), -1) << zip.ErrorText();
  EXPECT_FALSE(std::filesystem::exists(Host(u"\\Out\\e0.txt")));
}

TEST_F(ZipArchiveTest, SourcesOf4GiBAreRefusedAndTheArchiveStaysSound) {
  Put(u"\\huge.bin", "");
  // The size is 2^32 bytes, one more than the largest value of a 32-bit size field. A sparse file
  // gives that length without filling the disk.
  ASSERT_EQ(::truncate(Host(u"\\huge.bin").c_str(), 4ll * 1024 * 1024 * 1024), 0);  // sparse
  Put(u"\\small.txt", "small");
  CZipArchive zip;
  ASSERT_TRUE(zip.Open(u"\\a.zip", CREATE_ALWAYS));
  ASSERT_TRUE(zip.AddFile(u"\\small.txt", u"first.txt", -1, 8));
  EXPECT_FALSE(zip.AddFile(u"\\huge.bin", u"huge.bin", -1, 8));
  // Must directly follow the failed call, because later calls may set the last error anew.
  EXPECT_EQ(GetLastError(), CZipArchive::kErrorFileTooLarge);
  EXPECT_NE(zip.ErrorText().Find(u"4 GiB"), -1) << zip.ErrorText();
  // Adding after the refusal shows that the archive stays usable and that the next entry's offset
  // is right, which unzip -t then confirms.
  ASSERT_TRUE(zip.AddFile(u"\\small.txt", u"last.txt", -1, 8));
  ASSERT_TRUE(zip.Close());
  std::string out;
  EXPECT_EQ(RunCommand("unzip -t '" + Host(u"\\a.zip") + "' && zipinfo -1 '" + Host(u"\\a.zip") + "'", &out), 0)
      << out;
  EXPECT_EQ(out.find("huge"), std::string::npos) << out;
  EXPECT_NE(out.find("last.txt"), std::string::npos) << out;
}

TEST_F(ZipArchiveTest, NamesBeyondAsciiTravelAsUtf8) {
  Put(u"\\src.txt", "payload");
  // The first name would fit in Latin-1, the second would not, since U+0141 lies above 0xFF. Both
  // must be written as UTF-8 with the flag, so having a code in some 8-bit set makes no
  // difference.
  const char16_t* names[] = {u"caf\u00e9.txt", u"\u0141\u00f3d\u017a.txt", u"plain.txt"};
  {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\u.zip", CREATE_ALWAYS));
    for (const char16_t* n : names) ASSERT_TRUE(zip.AddFile(u"\\src.txt", n, -1, 8));
    ASSERT_TRUE(zip.Close());
  }
  // Outside readers see the names and the flag; ASCII names keep flags 0.
  const std::string host = Host(u"\\u.zip");
  std::string out;
  ASSERT_EQ(RunCommand("unzip -t '" + host + "' && python3 -c \"import sys,zipfile\n"
                       "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.flag_bits)\" '" +
                           host + "'",
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
  // 2048 is 0x0800, the UTF-8 flag alone: the default level -1 adds no flag bits of its own, so
  // the printed number can be compared whole.
  EXPECT_NE(out.find("caf\u00e9.txt 2048\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\u0141\u00f3d\u017a.txt 2048\n"), std::string::npos) << out;
  EXPECT_NE(out.find("plain.txt 0\n"), std::string::npos) << out;
  // The locale is set for this one command so that unzip prints the names as UTF-8 whatever the
  // environment of the test run.
  ASSERT_EQ(RunCommand("LC_ALL=C.UTF-8 unzip -l '" + host + "'", &out), 0) << out;
  EXPECT_NE(out.find("\u0141\u00f3d\u017a.txt"), std::string::npos) << out;

  // Read back, ours and one written by python3 (which sets the flag).
  ASSERT_EQ(RunCommand("cd '" + Host(u"\\") + "' && python3 -c \"import zipfile\n"
                       "z = zipfile.ZipFile('py.zip', 'w')\nz.writestr('\u017c\u00f3\u0142w.txt', 'x')\nz.close()\"",
                       &out),
            0)
      << out;
  for (const char16_t* archive : {u"\\u.zip", u"\\py.zip"}) {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(archive, OPEN_EXISTING));
    EXPECT_TRUE(zip.ExtractAll(u"\\Out", true));
  }
  for (const char16_t* n : names) EXPECT_EQ(Bytes((CString(u"\\Out\\") + n).GetString()), "payload") << CString(n);
  EXPECT_EQ(Bytes(u"\\Out\\\u017c\u00f3\u0142w.txt"), "x");
}

TEST(ZipFlags, ByLevel) {
  // Level -1 giving 0 is what lets other tests here expect flags of exactly 0 for ASCII names.
  // Levels 8 and 9 share one value, and a middle level such as 5 sets no bits.
  EXPECT_EQ(CZipArchive::FlagsForLevel(-1), 0);
  EXPECT_EQ(CZipArchive::FlagsForLevel(9), 2);
  EXPECT_EQ(CZipArchive::FlagsForLevel(8), 2);
  EXPECT_EQ(CZipArchive::FlagsForLevel(1), 4);
  EXPECT_EQ(CZipArchive::FlagsForLevel(2), 6);
  EXPECT_EQ(CZipArchive::FlagsForLevel(5), 0);
}

}  // namespace
