/*
 * Checks that saving a file replaces it whole or leaves the old one untouched, and that reading
 * gives back the exact bytes. Each test works in a fresh folder, saves through SafeReplaceFile
 * with a string or a content callback, and then compares the error number, the bytes, the mode or
 * owner, and the list of names, where a forgotten temporary file would show. Failures come from a
 * replaced write function, resource limits, permissions and injected faults. Tests that need files
 * of several users skip themselves unless they run as root. Process-wide settings such as the
 * umask, the current folder and the limits are put back, or changed only in a child.
 */
#include "platform/safefile.h"
#include "testsupport/FaultInjection.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The CR LF would show any conversion of line ends on the way.
const std::string kOldBytes = "the user's old file\r\n";

// A fresh folder, removed with everything in it afterwards.
class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
        char pattern[] = "/tmp/navdov-safefile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { EXPECT_TRUE(testsupport::RemoveTree(folder)); }

    std::string File(const std::string& name) const { return folder + "/" + name; }
    // Rewrites an existing file in place, so its mode and owner stay. The stream is a temporary
    // that closes at the end of the statement, so the bytes are in the file before the next step
    // of a test.
    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    std::string Bytes(const std::string& name) const {
        std::string bytes;
        EXPECT_EQ(platform::ReadWholeFile(File(name), bytes), 0) << name;
        return bytes;
    }
    // stat follows links, so for a link this is the mode of its target.
    mode_t Mode(const std::string& name) const {
        struct stat status {};
        EXPECT_EQ(::stat(File(name).c_str(), &status), 0) << name;
        return status.st_mode & 07777;
    }
    // The names in the folder, sorted, one a line: shows a temporary file left behind.
    std::string Listing() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            ::closedir(dir);
        }
        // readdir promises no order, and the tests compare the listing as one text.
        std::sort(names.begin(), names.end());
        std::string listing;
        for (const std::string& name : names) {
            listing += name + "\n";
        }
        return listing;
    }

    std::string folder;
};

// Writes that fail the way a disk does: after `okCalls` calls, every call fails with `failWith`,
// or takes nothing and reports nothing when that is 0.
int okCalls = 0;
// Both settings are globals because a plain write function has no place of its own for state. A
// test must set both before each save, as okCalls is used up by the calls.
int failWith = 0;
ssize_t FailingWrite(int fd, const void* data, std::size_t size) {
    // The value is tested before it is lowered: with 3, the calls that see 3, 2 and 1 write up to
    // 7 bytes each, and the fourth sees 0 and fails. The count then goes on below zero, so every
    // later call fails too.
    if (okCalls-- > 0) {
        // Small pieces, so that a long content needs many calls.
        return ::write(fd, data, std::min<std::size_t>(size, 7));
    }
    // errno stays untouched here, so the save has to choose an error itself; the test of failing
    // writes expects ENOSPC.
    if (failWith == 0) {
        return 0;
    }
    errno = failWith;
    return -1;
}

TEST_F(SafeFileTest, ReplacesTheFileAndKeepsItsPermissions) {
    // A fixed umask makes the mode of the new file predictable: 0666 without 022 is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_EQ(platform::SafeReplaceFile(File("new.txt"), "new bytes"), 0);
    ::umask(mask);
    EXPECT_EQ(Bytes("new.txt"), "new bytes");
    EXPECT_EQ(Mode("new.txt"), 0644U) << "a new file gets 0666 less the umask";

    Put("old.txt", kOldBytes);
    // 0604 is neither what a new file gets under the umask nor the 0600 of a temporary file, so
    // finding it afterwards shows that it was carried over.
    ASSERT_EQ(::chmod(File("old.txt").c_str(), 0604), 0);
    ASSERT_EQ(platform::SafeReplaceFile(File("old.txt"), std::string(100000, 'x')), 0);
    EXPECT_EQ(Bytes("old.txt"), std::string(100000, 'x'));
    EXPECT_EQ(Mode("old.txt"), 0604U);

    // Without syncing the result is the same; only the timing differs.
    platform::CSafeFileOptions unsynced;
    unsynced.sync = false;
    ASSERT_EQ(platform::SafeReplaceFile(File("old.txt"), "", unsynced), 0);
    EXPECT_EQ(Bytes("old.txt"), "");
    EXPECT_EQ(Listing(), "new.txt\nold.txt\n");
}

// The value of an extended attribute, or "(none)".
std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    // A value longer than the buffer would also read as "(none)", because getxattr then fails with
    // ERANGE. The access list used below takes 44 bytes: 4 for the version and 5 entries of 8.
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

TEST_F(SafeFileTest, TheExtendedAttributesAndAccessListOfTheFileAreKept) {
    Put("shared.txt", kOldBytes);
    const std::string path = File("shared.txt");
    // Not every file system takes user attributes; without them there is nothing to compare, so
    // the test is skipped and not failed.
    if (::setxattr(path.c_str(), "user.reviewed", "yes", 3, 0) != 0) {
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    }
    // An access list that lets one more user (nobody) write: owner rw, that user rw, group r,
    // mask rw, others nothing. Entries: tag, permissions, id (0xFFFFFFFF where none).
    const unsigned char acl[] = {
        2,    0, 0, 0,                         // version
        0x01, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, // the owner
        0x02, 0, 6, 0, 0xFE, 0xFF, 0,    0,    // user 65534
        0x04, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, // the group
        0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF, // the mask
        0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, // others
    };
    // The file system may take user attributes but no access lists. The list is then left out of
    // the comparison and the other checks still count.
    const bool withAcl =
        ::setxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0;
    const std::string aclBefore = Attribute(path, "system.posix_acl_access");
    // Read after the list is set, since setting it changes the mode as well: the group bits then
    // show the mask, here 0660 in all.
    const mode_t modeBefore = Mode("shared.txt");

    ASSERT_EQ(platform::SafeReplaceFile(path, "new bytes"), 0);
    EXPECT_EQ(Bytes("shared.txt"), "new bytes");
    EXPECT_EQ(Attribute(path, "user.reviewed"), "yes");
    EXPECT_EQ(Mode("shared.txt"), modeBefore);
    if (withAcl) {
        EXPECT_EQ(Attribute(path, "system.posix_acl_access"), aclBefore);
    }
}

TEST_F(SafeFileTest, ARelativePathIsReplacedInTheCurrentFolder) {
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    const int result = platform::SafeReplaceFile("plain.txt", "bytes");
    // The old folder is restored before the result is checked, so that a failed save does not move
    // the later tests to another folder.
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Bytes("plain.txt"), "bytes");
    EXPECT_EQ(Listing(), "plain.txt\n");
}

TEST_F(SafeFileTest, WritesThroughSymbolicLinksToTheirTarget) {
    ASSERT_EQ(::mkdir(File("real").c_str(), 0755), 0);
    Put("real/nav.xml", kOldBytes);
    // A relative link to a relative link: each is resolved against its own folder.
    ASSERT_EQ(::symlink("real/nav.xml", File("inner").c_str()), 0);
    ASSERT_EQ(::symlink("inner", File("nav.xml").c_str()), 0);
    ASSERT_EQ(platform::SafeReplaceFile(File("nav.xml"), "through"), 0);
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and report a regular file in either
    // case.
    ASSERT_EQ(::lstat(File("nav.xml").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(Bytes("real/nav.xml"), "through");

    // An absolute link, and a dangling one that names the file to create.
    ASSERT_EQ(::symlink(File("real/nav.xml").c_str(), File("absolute").c_str()), 0);
    ASSERT_EQ(platform::SafeReplaceFile(File("absolute"), "absolute"), 0);
    EXPECT_EQ(Bytes("real/nav.xml"), "absolute");
    // The target does not exist yet. Its path is relative to the folder of the link, so the save
    // must create real/created.xml and keep the link.
    ASSERT_EQ(::symlink("real/created.xml", File("dangling").c_str()), 0);
    ASSERT_EQ(platform::SafeReplaceFile(File("dangling"), "created"), 0);
    EXPECT_EQ(Bytes("real/created.xml"), "created");

    // A loop of links is an error, not a hang.
    ASSERT_EQ(::symlink("loop2", File("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", File("loop2").c_str()), 0);
    EXPECT_EQ(platform::SafeReplaceFile(File("loop1"), "never"), ELOOP);
    EXPECT_EQ(Listing(), "absolute\ndangling\ninner\nloop1\nloop2\nnav.xml\nreal\n");
}

TEST_F(SafeFileTest, AnyFailureReportsItsErrorAndKeepsTheOldFile) {
    struct Row {
        const char* what;
        int okCalls;
        int error;
        int expected;
    };
    // okCalls is the number of writes let through, and error the errno of the next one. The last
    // row has 0 as its error, a write that takes nothing without giving a reason, and still
    // expects ENOSPC.
    const Row rows[] = {
        {"the first write fails", 0, ENOSPC, ENOSPC},
        {"a later write fails", 3, EIO, EIO},
        {"the quota ends", 10, EDQUOT, EDQUOT},
        {"a write takes nothing", 1, 0, ENOSPC},
    };
    // At 7 bytes a call this needs 143 calls, so even the row with 10 good ones fails long before
    // the end.
    const std::string content(1000, 'n');
    for (const Row& row : rows) {
        // Written anew for each row, so that damage done in one row does not carry over to the
        // next.
        Put("nav.xml", kOldBytes);
        okCalls = row.okCalls;
        failWith = row.error;
        platform::CSafeFileOptions options;
        options.write = &FailingWrite;
        EXPECT_EQ(platform::SafeReplaceFile(File("nav.xml"), content, options), row.expected)
            << row.what;
        EXPECT_EQ(Bytes("nav.xml"), kOldBytes) << row.what;
        EXPECT_EQ(Listing(), "nav.xml\n") << row.what << ": a temporary file was left behind";
    }
}

TEST_F(SafeFileTest, AContentThatFailsOrThrowsKeepsTheOldFile) {
    struct Row {
        const char* what;
        platform::FileContentWriter content;
        int expected;
    };
    // A code returned by the content comes back unchanged. Exceptions must not leave the save:
    // bad_alloc turns into ENOMEM and any other into EIO. The lambdas that only throw name int as
    // their result, which would otherwise be deduced as void.
    const Row rows[] = {
        {"an error of its own", [](int, platform::FileWriteFunction) { return EILSEQ; }, EILSEQ},
        {"out of memory", [](int, platform::FileWriteFunction) -> int { throw std::bad_alloc(); },
         ENOMEM},
        {"any other exception",
         [](int, platform::FileWriteFunction) -> int { throw std::runtime_error("x"); }, EIO},
        {"an error after writing",
         [](int fd, platform::FileWriteFunction write) {
             // ERANGE comes back only when all 7 bytes were taken, so this row also shows that the
             // content really wrote before it failed.
             return write(fd, "partial", 7) == 7 ? ERANGE : 0;
         },
         ERANGE},
    };
    for (const Row& row : rows) {
        Put("nav.xml", kOldBytes);
        EXPECT_EQ(platform::SafeReplaceFile(File("nav.xml"), row.content), row.expected)
            << row.what;
        EXPECT_EQ(Bytes("nav.xml"), kOldBytes) << row.what;
        EXPECT_EQ(Listing(), "nav.xml\n") << row.what;
    }
}

TEST_F(SafeFileTest, TheEndOfTheDiskKeepsTheOldFile) {
    Put("nav.xml", kOldBytes);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. While it is
    // ignored, the write fails with EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process can raise it again up to the hard
    // limit, which the restore below depends on.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = platform::SafeReplaceFile(File("nav.xml"), std::string(1000, 'n'));
    // Restored before the checks, since the limit holds for every file this process writes, a test
    // report included.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(Bytes("nav.xml"), kOldBytes);
    EXPECT_EQ(Listing(), "nav.xml\n");
}

TEST_F(SafeFileTest, RefusesWhatItCannotReplace) {
    ASSERT_EQ(::mkdir(File("folder.xml").c_str(), 0755), 0);
    struct Row {
        std::string path;
        int expected;
    };
    // Each row fails for its own reason: no name, no parent folder, a folder in the place of the
    // file, and a device while devicesInPlace is off.
    const Row rows[] = {
        {"", ENOENT},
        {File("missing/nav.xml"), ENOENT},
        {File("folder.xml"), EISDIR},
        {"/dev/null", EINVAL}, // a device, unless the caller writes devices in place
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::SafeReplaceFile(row.path, "bytes"), row.expected) << row.path;
    }
    // Root may write in a folder of mode 0555, so EACCES can be expected only from an ordinary
    // user. The listing below follows the same condition.
    if (::geteuid() != 0) {
        ASSERT_EQ(::mkdir(File("locked").c_str(), 0555), 0);
        EXPECT_EQ(platform::SafeReplaceFile(File("locked/nav.xml"), "bytes"), EACCES);
    }
    EXPECT_EQ(Listing(), ::geteuid() != 0 ? "folder.xml\nlocked\n" : "folder.xml\n");
}

TEST_F(SafeFileTest, DevicesAreWrittenInPlaceOnlyAfterADryRun) {
    platform::CSafeFileOptions inPlace;
    inPlace.devicesInPlace = true;
    std::vector<int> descriptors;
    // Makes a content that notes each descriptor it is called with and then returns the given
    // result. The result is captured by value, because the inner lambda outlives the parameter;
    // the list is captured by reference, so that the test can read it. EIO would show that the
    // write function did not report all 5 bytes as taken.
    const auto recording = [&](int result) {
        return [&descriptors, result](int fd, platform::FileWriteFunction write) {
            descriptors.push_back(fd);
            return write(fd, "bytes", 5) == 5 ? result : EIO;
        };
    };

    EXPECT_EQ(platform::SafeReplaceFile("/dev/null", recording(0), inPlace), 0);
    ASSERT_EQ(descriptors.size(), 2U);
    EXPECT_EQ(descriptors[0], -1) << "the dry run comes first and writes nowhere";
    EXPECT_GE(descriptors[1], 0);

    // A content the dry run refuses never reaches the device.
    descriptors.clear();
    EXPECT_EQ(platform::SafeReplaceFile("/dev/null", recording(EILSEQ), inPlace), EILSEQ);
    EXPECT_EQ(descriptors, std::vector<int>{-1});

    // Each write to /dev/full fails with ENOSPC. The dry run cannot know this, so the error has to
    // come from the real pass.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(platform::SafeReplaceFile("/dev/full", std::string(100, 'x'), inPlace), ENOSPC);
    }
}

// The owner, group and mode of a file, as one text for comparisons.
std::string Ownership(const std::string& path) {
    // Uses lstat, so a link is described by its own owner. "missing" lets a file that has vanished
    // fail the comparison.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return "missing";
    }
    // The mode appears in decimal, 0640 as 416; the text serves for comparing and not for reading.
    return std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " " +
           std::to_string(status.st_mode & 07777);
}

TEST_F(SafeFileTest, AFileTheUserMayNotWriteOrKeepIsRefusedAndStaysAsItWas) {
    // Only root can give files to other users and then run the save as one of them.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another user need a privileged test run";
    }
    // A folder everybody may write, as a shared project folder is.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    struct Row {
        const char* what;
        uid_t owner;
        mode_t mode;
        int expected;
    };
    // The folder lets anyone rename over the file, so the permissions of the folder would allow
    // all three saves. The save has to look at the file itself: EACCES where the user may not
    // write it, EPERM where writing is allowed but the new file would belong to the wrong user.
    const Row rows[] = {
        {"the user's own read-only file", testsupport::kOtherUser, 0444, EACCES},
        {"another user's file", 0, 0644, EACCES},
        // Writable for all, but the new file could not keep its owner.
        {"another user's file everybody may write", 0, 0666, EPERM},
    };
    for (const Row& row : rows) {
        Put("nav.xml", kOldBytes);
        // The number serves as both user and group, so a row with owner 0 makes a file that
        // belongs to root entirely.
        ASSERT_EQ(::chown(File("nav.xml").c_str(), row.owner, row.owner), 0);
        ASSERT_EQ(::chmod(File("nav.xml").c_str(), row.mode), 0);
        const std::string before = Ownership(File("nav.xml"));
        // The save runs under the other user's ids, while the setup before and the checks after it
        // keep the rights of the test.
        const int result =
            testsupport::RunAsUser(testsupport::kOtherUser, testsupport::kOtherGroup, [&] {
                return platform::SafeReplaceFile(File("nav.xml"), "taken over");
            });
        EXPECT_EQ(result, row.expected) << row.what;
        EXPECT_EQ(Bytes("nav.xml"), kOldBytes) << row.what;
        EXPECT_EQ(Ownership(File("nav.xml")), before) << row.what;
        EXPECT_EQ(Listing(), "nav.xml\n") << row.what;
    }
    // The user's own file is replaced, and stays the user's.
    ASSERT_EQ(::chown(File("nav.xml").c_str(), testsupport::kOtherUser, testsupport::kOtherGroup),
              0);
    ASSERT_EQ(::chmod(File("nav.xml").c_str(), 0640), 0);
    // Taken after the change of owner and mode, so the final comparison covers user, group and
    // 0640 together.
    const std::string own = Ownership(File("nav.xml"));
    EXPECT_EQ(testsupport::RunAsUser(
                  testsupport::kOtherUser, testsupport::kOtherGroup,
                  [&] { return platform::SafeReplaceFile(File("nav.xml"), "replaced"); }),
              0);
    EXPECT_EQ(Bytes("nav.xml"), "replaced");
    EXPECT_EQ(Ownership(File("nav.xml")), own);
}

TEST_F(SafeFileTest, APrivilegedSaveKeepsTheOwnerAndGroupOfTheFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "files of another user need a privileged test run";
    }
    Put("nav.xml", kOldBytes);
    ASSERT_EQ(::chown(File("nav.xml").c_str(), testsupport::kOtherUser, testsupport::kOtherGroup),
              0);
    ASSERT_EQ(::chmod(File("nav.xml").c_str(), 0604), 0);
    // A file newly made by root belongs to root, so the save has to hand it to the old owner and
    // group. The text also holds the mode, 0604, which must outlast the change of owner.
    const std::string before = Ownership(File("nav.xml"));
    ASSERT_EQ(platform::SafeReplaceFile(File("nav.xml"), "by root"), 0);
    EXPECT_EQ(Ownership(File("nav.xml")), before);
    EXPECT_EQ(Bytes("nav.xml"), "by root");
}

TEST_F(SafeFileTest, ALinkOfAnotherUserInASharedStickyFolderIsNotFollowed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a link of another user needs a privileged test run";
    }
    // The folder plays /tmp; the victim's folder is the caller's own.
    ASSERT_EQ(::mkdir(File("shared").c_str(), 01777), 0);
    // mkdir takes the umask off the mode it is given, so chmod sets it in full: writable by
    // everybody, and sticky.
    ASSERT_EQ(::chmod(File("shared").c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(File("own").c_str(), 0755), 0);
    Put("own/existing.xml", kOldBytes);
    struct Row {
        const char* link;
        const char* pointsAt;
        uid_t owner;
        int expected;
    };
    // The owner of the link decides. The first link dangles and would create a file in the
    // caller's folder, the second would overwrite one there, and both belong to the other user.
    // The third has the same form but belongs to the caller, so it is followed; without it a save
    // that refused all links would pass.
    const Row rows[] = {
        {"shared/planted-new", "../own/created.xml", testsupport::kOtherUser, EACCES},
        {"shared/planted-old", "../own/existing.xml", testsupport::kOtherUser, EACCES},
        {"shared/mine", "../own/mine.xml", 0, 0},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(::symlink(row.pointsAt, File(row.link).c_str()), 0);
        // lchown changes the link itself; chown would follow it and act on the target, which for a
        // dangling link does not exist.
        ASSERT_EQ(::lchown(File(row.link).c_str(), row.owner, row.owner), 0);
        EXPECT_EQ(platform::SafeReplaceFile(File(row.link), "through the link"), row.expected)
            << row.link;
    }
    EXPECT_EQ(::access(File("own/created.xml").c_str(), F_OK), -1) << "a file was planted";
    EXPECT_EQ(Bytes("own/existing.xml"), kOldBytes);
    EXPECT_EQ(Bytes("own/mine.xml"), "through the link");
}

TEST_F(SafeFileTest, TheTemporaryFileOfAPrivateFileIsNeverReadableByOthers) {
    // With an empty umask the 0600 seen below must come from the save itself and not from a mask
    // that happens to remove the other bits.
    const mode_t mask = ::umask(0);
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0604}}) {
        Put("nav.xml", kOldBytes);
        ASSERT_EQ(::chmod(File("nav.xml").c_str(), mode), 0);
        // Starts at a value that cannot pass, so a content that is never called or an fstat that
        // fails shows up as an error.
        mode_t seen = 07777;
        const int result = platform::SafeReplaceFile(
            File("nav.xml"), [&seen](int fd, platform::FileWriteFunction write) {
                // Looks at the open temporary file from inside the content, the one moment when it
                // exists and the final mode must not have been given to it yet.
                struct stat status {};
                if (::fstat(fd, &status) == 0) {
                    seen = status.st_mode & 07777;
                }
                return write(fd, "private", 7) == 7 ? 0 : EIO;
            });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(seen, 0600U) << "while the content is written, for a target of mode " << mode;
        // The mode of the target, such as 0640, therefore has to be set after the content was
        // written.
        EXPECT_EQ(Mode("nav.xml"), mode);
    }
    ::umask(mask);
}

TEST_F(SafeFileTest, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProcess) {
    Put("nav.xml", kOldBytes);
    // The limit and the signal action hold for a whole process, and a save that let the signal
    // through would end it. A child takes that risk in place of the test run.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action ends the process; the save must not let it.
        std::signal(SIGXFSZ, SIG_DFL);
        struct rlimit small {};
        ::getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The error number travels as the exit status, which has room for 0 to 255; EFBIG fits.
        // _exit leaves without the exit handlers and stream buffers copied from the parent.
        const int result = platform::SafeReplaceFile(File("nav.xml"), std::string(1000, 'n'));
        ::_exit(result);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the process ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), EFBIG);
    EXPECT_EQ(Bytes("nav.xml"), kOldBytes);
    EXPECT_EQ(Listing(), "nav.xml\n");
}

TEST_F(SafeFileTest, TemporaryFilesOfDeadProcessesAreRemovedByTheNextSave) {
    Put("nav.xml", kOldBytes);
    // The name of this process's temporary file, as the save makes it.
    std::string own;
    // The temporary file has a name only while the save runs, so the content itself looks it up
    // through the link of its descriptor in /proc. It returns 0 without writing, which saves an
    // empty nav.xml.
    ASSERT_EQ(platform::SafeReplaceFile(File("nav.xml"),
                                        [&own](int fd, platform::FileWriteFunction) {
                                            char name[4096];
                                            const std::string link =
                                                "/proc/self/fd/" + std::to_string(fd);
                                            const ssize_t n =
                                                ::readlink(link.c_str(), name, sizeof name);
                                            own.assign(name, n > 0 ? std::size_t(n) : 0);
                                            return 0;
                                        }),
              0);
    own = own.substr(own.rfind('/') + 1);
    // ".nav.xml.tmp.<host>.<pid>.<start>.<n>"
    const std::string prefix = ".nav.xml.tmp.";
    ASSERT_EQ(own.compare(0, prefix.size(), prefix), 0) << own;
    const std::string rest = own.substr(prefix.size());
    // Taken apart from the right, because the host may contain dots itself. In "pc.lan.812.5567.2"
    // the last dot stands before 2, start is the dot before 5567 and pidAt the one before 812,
    // which leaves "pc.lan" as the host.
    const std::size_t start = rest.rfind('.', rest.rfind('.') - 1);
    const std::size_t pidAt = rest.rfind('.', start - 1);
    const std::string host = rest.substr(0, pidAt);
    const std::string startTime = rest.substr(start + 1, rest.rfind('.') - start - 1);
    // Confirms the split: if the form of the name changes, the test stops here and does not go on
    // with wrong pieces.
    ASSERT_EQ(rest.substr(pidAt + 1, start - pidAt - 1), std::to_string(::getpid()));

    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) {
        ::_exit(0);
    }
    // Waiting also gives the id up; until then the ended child would still count as an existing
    // process.
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string self = std::to_string(::getpid());
    const std::string gone = std::to_string(dead);
    struct Row {
        std::string name;
        bool removed;
    };
    // A file goes only when its name has the full form, belongs to this target and this host, and
    // its process is gone or has another start time. A process on another host cannot be checked
    // from here, so its file stays. The files for another target and the name with an extra ".x"
    // are not this save's to remove.
    const std::vector<Row> rows = {
        {prefix + host + "." + gone + "." + startTime + ".3", true},
        // This process's id again, but started at another time: the id was reused.
        {prefix + host + "." + self + ".1." + "4", true},
        {prefix + host + "." + self + "." + startTime + ".5", false}, // a save in progress
        {prefix + "otherhost." + gone + "." + startTime + ".3", false},
        {".other.xml.tmp." + host + "." + gone + "." + startTime + ".3", false},
        {prefix + host + "." + gone + "." + startTime + ".3.x", false},
    };
    for (const Row& row : rows) {
        Put(row.name, "stale");
    }
    ASSERT_EQ(platform::SafeReplaceFile(File("nav.xml"), "new"), 0);
    for (const Row& row : rows) {
        // access fails for a file that is gone, so a nonzero result means it was removed.
        EXPECT_EQ(::access(File(row.name).c_str(), F_OK) != 0, row.removed) << row.name;
    }
    EXPECT_EQ(Bytes("nav.xml"), "new");
}

TEST_F(SafeFileTest, EveryFaultOfASaveKeepsTheOldFileOrGivesTheWholeNewOne) {
    const std::string content(70000, 'n'); // many calls of the write function below
    // Seven calls of 10000 bytes, so a fault can strike with part of the content already written.
    const auto writeInPieces = [&content](int fd, platform::FileWriteFunction write) {
        for (std::size_t at = 0; at < content.size(); at += 10000) {
            if (write(fd, content.data() + at, 10000) != 10000) {
                // A short write may leave errno at 0, and returning that would report success; EIO
                // takes its place.
                return errno != 0 ? errno : EIO;
            }
        }
        return 0;
    };
    const platform::FileContentWriter writer = writeInPieces;
    const std::string target = File("nav.xml");
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "over an old file" : "a new file");
        testsupport::FaultOptions options;
        // Brings the folder back to the same start for each run. Without an old file the unlink
        // fails, which does not matter.
        options.prepare = [&] {
            ::unlink(target.c_str());
            if (exists) {
                Put("nav.xml", kOldBytes);
            }
        };
        int result = -1;
        const int runs = testsupport::ForEachFault(
            testsupport::kAllFaults, [&] { result = platform::SafeReplaceFile(target, writer); },
            [&](const testsupport::FaultPoint& point) {
                SCOPED_TRACE(point.Describe());
                // The save may not hide the fault that struck it: a run with a fault has to return
                // an error and leave the folder as it was prepared, with the old file or empty.
                EXPECT_NE(result, 0) << "a failed step reported as success";
                if (exists) {
                    // Compared inside EXPECT_TRUE, so that a mismatch does not print the whole
                    // content, which can be 70000 bytes.
                    EXPECT_TRUE(Bytes("nav.xml") == kOldBytes) << "the old file changed";
                    EXPECT_EQ(Listing(), "nav.xml\n");
                } else {
                    EXPECT_EQ(Listing(), "");
                }
                // Set back after each fault, so that the 0 expected after the loop can come only
                // from the last run.
                result = -1;
            },
            options);
        // Guards the test itself: with too few runs the faults would not have reached the steps of
        // the save.
        EXPECT_GE(runs, 10);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(Bytes("nav.xml") == content) << "the last run did not save the whole file";
        EXPECT_EQ(Listing(), "nav.xml\n");
    }
}

TEST_F(SafeFileTest, ReadsWholeFilesAndReportsWhatItCannotRead) {
    std::string large;
    // Gives 128890 bytes. The numbers all differ, so a block that is lost, repeated or out of
    // order changes the text.
    for (int i = 0; i < 20000; ++i) {
        large += std::to_string(i) + "\r\n";
    }
    Put("large.txt", large);
    EXPECT_EQ(Bytes("large.txt"), large) << "more than one read's buffer";

    // The old text shows that a failed read empties its output and does not leave earlier bytes to
    // be taken for the file's.
    std::string bytes = "stale";
    EXPECT_EQ(platform::ReadWholeFile(File("missing.txt"), bytes), ENOENT);
    EXPECT_EQ(bytes, "");
    EXPECT_EQ(platform::ReadWholeFile(folder, bytes), EISDIR);
}

} // namespace
