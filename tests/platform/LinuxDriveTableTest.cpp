// Letters of the Linux drive table, and what Play makes of a range on a TOC.
#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/discs/LinuxDriveTable.h"

#include "LinuxCdTest.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Opening for writing creates the file, empty. It has to exist before its path is asked for,
// because canonicalFilePath gives an empty string for a missing file. The result has links
// resolved, the form in which the tests below expect an image's source.
QString Touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return QFileInfo(path).canonicalFilePath();
}

// Five entries go in, out of order and with /dev/sr1 twice, and four drives must come out. Sorted
// as text, /dev/sr10 would land before /dev/sr2.
TEST(LinuxDriveTable, LettersOpticalDrivesFromDInNodeOrderEachOnce)
{
    LinuxDriveTable table(QStringList{"/dev/sr10", "/dev/sr1", "/dev/sr0", "/dev/sr2", "/dev/sr1"});
    const std::vector<Drive> drives = table.List();
    ASSERT_EQ(drives.size(), 4u);
    const char* const nodes[] = {"/dev/sr0", "/dev/sr1", "/dev/sr2", "/dev/sr10"};
    for (std::size_t i = 0; i < drives.size(); ++i) {
        // The last index, 3, gives 'D' + 3 = 'G' for /dev/sr10.
        EXPECT_EQ(drives[i].letter, QChar(static_cast<char16_t>(u'D' + i)));
        EXPECT_EQ(drives[i].source, QString::fromLatin1(nodes[i])) << "numbers in numeric order";
        EXPECT_FALSE(drives[i].image);
    }
}

// A mount table with the folder a disc of /dev/sr1 is mounted on (a real folder,
// so links to it resolve), one with a space, and mounts of other devices.
QString WriteMountInfo(const quenda_test::DiscFolder& folder, const QString& discFolder)
{
    const QString path = folder.Path("mountinfo");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
               "25 22 0:22 / /run rw,nosuid shared:5 - tmpfs tmpfs rw,mode=755\n");
    // mountinfo writes a space in a path as the octal escape \040, so the folder name is escaped
    // the same way before it goes into the table.
    file.write("40 25 11:1 / " + discFolder.toLocal8Bit().replace(" ", "\\040")
        + " ro,nosuid shared:9 - iso9660 /dev/sr1 ro\n");
    // The number of optional fields before the lone dash varies: two on this line, one on the
    // /dev/sr1 line, none on the stick's. The device name therefore has no fixed column and is
    // found from the dash. The last line has no dash at all and must not spoil the entries before
    // it.
    file.write("41 25 11:0 / /media/user/AUDIO\\040CD ro shared:10 master:3 - udf /dev/sr0 ro\n"
               "42 25 8:17 / /media/user/STICK rw - vfat /dev/sdb1 rw\n"
               "broken line\n");
    return path;
}

TEST(LinuxDriveTable, ResolvesWhatFileManagersPassToTheDrive)
{
    quenda_test::DiscFolder folder;
    QDir(folder.Path(".")).mkdir("DATA DISC");
    // The mount table gets the canonical path, so that the folder, its trailing-slash form, its
    // URI and disc-link all lead to the one entry.
    const QString discFolder = QFileInfo(folder.Path("DATA DISC")).canonicalFilePath();
    QFile::link(discFolder, folder.Path("disc-link"));
    const QString cue = Touch(folder.Path("My Album.cue"));
    LinuxDriveTable table(QStringList{"/dev/sr0", "/dev/sr1"}, WriteMountInfo(folder, discFolder));
    const QString cueUri = QUrl::fromLocalFile(cue).toString(QUrl::FullyEncoded);
    const QString discUri = QUrl::fromLocalFile(discFolder).toString(QUrl::FullyEncoded);
    // Letter 0 becomes a null QChar and stands for a rejected argument. The rows run in order
    // against one table, so a row that attaches something moves the letters after it: the cue
    // sheet takes F behind the two listed drives, then /dev/sr7 takes G. A new attaching row also
    // changes the count and the letter H checked after the loop.
    const struct {
        QString argument;
        char16_t letter;
    } cases[] = {
        {"", 0}, {"e:\\", u'E'}, {"d", u'D'}, {"/dev/sr1", u'E'}, {"cdda:///dev/sr0", u'D'}, {"cdda://sr1", u'E'},
        {"cdda://sr1/", u'E'}, {"cdda://sr1/Track%201.wav", u'E'}, {"/run/user/1000/gvfs/cdda:host=sr1", u'E'},
        {"/run/user/1000/gvfs/cdda:host=sr0/Track 2.wav", u'D'}, {discFolder, u'E'}, {discFolder + "/", u'E'},
        {folder.Path("disc-link"), u'E'}, {discUri, u'E'}, {"/media/user/AUDIO CD", u'D'},
        {"file:///media/user/AUDIO%20CD/", u'D'}, {cueUri, u'F'}, // percent-encoded space: the image, attached
        {cue, u'F'}, // the same image again
        {"file://elsewhere/disc.cue", 0}, // not on this computer
        {"cdda://../etc/passwd", 0}, // no drive outside /dev
        {"cdda://%2E%2E", 0}, {"/dev/../etc/passwd", 0}, {"/run/user/1000/gvfs/cdda:host=..", 0},
        {"/dev/sr7", u'G'}, // not listed: added
        {"cdda://sr7", u'G'}, // the same drive again
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.Resolve(c.argument), QChar(c.letter)) << qPrintable(c.argument);
    // The four are /dev/sr0, /dev/sr1, the cue sheet and /dev/sr7.
    EXPECT_EQ(table.List().size(), 4u) << "no drive made of a rejected argument";
    // The mount table does know this folder, but on /dev/sdb1, so it is attached as an image
    // instead. This comes after the count because it adds a fifth entry.
    EXPECT_EQ(table.Resolve("/media/user/STICK"), QChar('H')) << "a folder that holds no CD is no drive of ours";
    EXPECT_TRUE(table.Find('H')->image);
}

// The three arguments name character devices. E and F go to the first two, the third finds E
// again, and with /dev/sr0 on D that makes three entries.
TEST(LinuxDriveTable, ANodeInDevThatIsNoBlockDeviceIsAnImageThatCannotBeRead)
{
    LinuxDriveTable table(QStringList{"/dev/sr0"});
    for (const char* node : {"/dev/zero", "/dev/urandom", "cdda://zero"}) {
        const QChar letter = table.Resolve(node);
        ASSERT_FALSE(letter.isNull()) << node;
        EXPECT_TRUE(table.Find(letter)->image) << node;
    }
    EXPECT_EQ(table.Find('E')->source, QString("/dev/zero"));
    EXPECT_EQ(table.Find('F')->source, QString("/dev/urandom"));
    EXPECT_EQ(table.List().size(), 3u) << "cdda://zero is /dev/zero again";
}

TEST(LinuxDriveTable, DrivesThatAppearTakeTheNextFreeLetterAndKeepIt)
{
    quenda_test::DiscFolder folder;
    LinuxDriveTable table(QStringList{"/dev/sr0"});
    // The image takes E before any new drive arrives, so the drives added below have to go round
    // it to F and G.
    const QChar image = table.Resolve(Touch(folder.Path("album.cue")));
    EXPECT_EQ(table.AddDrive("/dev/sr3"), QChar('F'));
    EXPECT_EQ(table.AddDrive("/dev/sr1"), QChar('G')) << "letters go by arrival, not by node";
    EXPECT_EQ(table.AddDrive("/dev/sr3"), QChar('F')) << "a drive that comes back keeps its letter";
    EXPECT_EQ(table.Find('D')->source, QString("/dev/sr0"));
    EXPECT_EQ(image, QChar('E'));
    EXPECT_EQ(table.Find('E')->source, QFileInfo(folder.Path("album.cue")).canonicalFilePath());
}

TEST(LinuxDriveTable, AttachesAnImageOnceWithTheNextFreeLetter)
{
    quenda_test::DiscFolder folder;
    const QString cue = Touch(folder.Path("album.cue"));
    const QString other = Touch(folder.Path("other.cue"));
    LinuxDriveTable table(QStringList{"/dev/sr0"});
    EXPECT_EQ(table.Resolve(cue), QChar('E'));
    // filePath joins without tidying, so the table receives a path with "./" still in it and must
    // compare files by more than their spelling.
    EXPECT_EQ(table.Resolve(QDir(folder.Path(".")).filePath("./album.cue")), QChar('E')) << "same file, other spelling";
    EXPECT_EQ(table.Resolve(other), QChar('F'));
    // Letters are looked up without regard to case: the image was attached as 'E'.
    const std::optional<Drive> drive = table.Find('e');
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->image);
    EXPECT_EQ(drive->source, cue);
}

TEST(LinuxDriveTable, ImageTraysChangeAndAnnounceOnlyImageDrives)
{
    quenda_test::DiscFolder folder;
    LinuxDriveTable table(QStringList{"/dev/sr0"});
    const QChar image = table.Resolve(Touch(folder.Path("album.cue")));
    std::vector<std::pair<QChar, bool>> changes;
    // With no context object the lambda runs directly in the emitting thread, so changes lists the
    // signals in the order they were sent.
    QObject::connect(&table, &DriveTable::DiscChanged,
        [&](QChar letter, bool arrived) { changes.emplace_back(letter, arrived); });

    // Five calls may yield just two signals. The first ejects and reports false, the second
    // repeats that state and stays silent, the third closes the tray and reports true, and the
    // call for D, an optical drive, neither changes the state nor reports anything.
    table.SetEjected(image.toLower(), true);
    EXPECT_TRUE(table.IsEjected(image));
    table.SetEjected(image, true);
    table.SetEjected(image, false);
    EXPECT_FALSE(table.IsEjected(image));
    table.SetEjected('D', true);
    EXPECT_FALSE(table.IsEjected('D'));
    EXPECT_EQ(changes, (std::vector<std::pair<QChar, bool>>{{image, false}, {image, true}}));
}

Toc MixedToc()
{
    // 1 audio at 0, 2 audio at 300, 3 data at 600, 4 audio at 900, lead-out 1200.
    return Toc{{{1, 0, true}, {2, 300, true}, {3, 600, false}, {4, 900, true}}, 1200};
}

TEST(CheckRange, DecidesWhatPlayDoesWithARange)
{
    const Toc dataOnly{{{1, 0, false}}, 300};
    // Code 0 means that no notice is due at once and the play may start, up to playTo. The range
    // end is exclusive, so 1200, the lead-out itself, is allowed and 1201 is not. From 100 to 1200
    // the end is cut to 600, where data track 3 starts, while a start on that track counts as done
    // at once because the disc has audio elsewhere.
    const struct {
        const char* name;
        Toc toc;
        int from;
        int to;
        int code;
        int playTo;
    } cases[] = {
        {"one track", MixedToc(), 0, 300, 0, 300},
        {"to the lead-out stops before the data track", MixedToc(), 100, 1200, 0, 600},
        {"after the data track", MixedToc(), 900, 1200, 0, 1200},
        {"on the data track, disc has audio", MixedToc(), 600, 900, kNoticeSuccessful, 900},
        {"on a data-only disc", dataOnly, 0, 300, kNoticeFailure, 300},
        {"empty", MixedToc(), 300, 300, kNoticeFailure, 300},
        {"backwards", MixedToc(), 300, 200, kNoticeFailure, 200},
        {"past the lead-out", MixedToc(), 900, 1201, kNoticeFailure, 1201},
        {"before track 1", Toc{{{1, 150, true}}, 450}, 0, 300, kNoticeFailure, 300},
    };
    for (const auto& c : cases) {
        const RangeVerdict verdict = CheckRange(c.toc, c.from, c.to);
        EXPECT_EQ(verdict.immediateCode, c.code) << c.name;
        // The end sector matters only when something will be played; in the other rows playTo
        // merely repeats the requested end.
        if (c.code == 0) {
            EXPECT_EQ(verdict.toLsn, c.playTo) << c.name;
        }
    }
}

} // namespace
