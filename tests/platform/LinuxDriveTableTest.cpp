// Letters of the Linux drive table, and what Play makes of a range on a TOC.
#include "platform/linux/LinuxCdAudioDevice.h"
#include "platform/linux/LinuxDriveTable.h"

#include "LinuxCdTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace platform;

QString Touch(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    return QFileInfo(path).canonicalFilePath();
}

TEST(LinuxDriveTable, LettersOpticalDrivesFromDInNodeOrderEachOnce)
{
    LinuxDriveTable table(QStringList{"/dev/sr10", "/dev/sr1", "/dev/sr0", "/dev/sr2", "/dev/sr1"});
    const std::vector<Drive> drives = table.List();
    ASSERT_EQ(drives.size(), 4u);
    const char* const nodes[] = {"/dev/sr0", "/dev/sr1", "/dev/sr2", "/dev/sr10"};
    for (std::size_t i = 0; i < drives.size(); ++i) {
        EXPECT_EQ(drives[i].letter, QChar(static_cast<char16_t>(u'D' + i)));
        EXPECT_EQ(drives[i].source, QString::fromLatin1(nodes[i])) << "numbers in numeric order";
        EXPECT_FALSE(drives[i].image);
    }
}

TEST(LinuxDriveTable, ResolvesArgumentsToLetters)
{
    LinuxDriveTable table(QStringList{"/dev/sr0", "/dev/sr1"});
    const struct {
        const char* argument;
        char16_t letter;
    } cases[] = {
        {"", 0},
        {"e:\\", u'E'},
        {"d", u'D'},
        {"/dev/sr1", u'E'},
        {"cdda:///dev/sr0", u'D'},
        {"cdda://sr1", u'E'},
        {"cdda://sr1/", u'E'},
        {"/dev/sr7", u'F'},      // not listed: added
        {"cdda://sr7", u'F'},    // the same drive again
        {"/dev/sr8", u'G'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.Resolve(QString::fromUtf8(c.argument)), QChar(c.letter)) << c.argument;
    EXPECT_EQ(table.List().size(), 4u);
}

TEST(LinuxDriveTable, AttachesAnImageOnceWithTheNextFreeLetter)
{
    quenda_test::DiscFolder folder;
    const QString cue = Touch(folder.Path("album.cue"));
    const QString other = Touch(folder.Path("other.cue"));
    LinuxDriveTable table(QStringList{"/dev/sr0"});
    EXPECT_EQ(table.Resolve(cue), QChar('E'));
    EXPECT_EQ(table.Resolve(QDir(folder.Path(".")).filePath("./album.cue")), QChar('E')) << "same file, other spelling";
    EXPECT_EQ(table.Resolve(other), QChar('F'));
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
    table.OnImageTrayChanged = [&](QChar letter, bool arrived) { changes.emplace_back(letter, arrived); };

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
        if (c.code == 0) {
            EXPECT_EQ(verdict.toLsn, c.playTo) << c.name;
        }
    }
}

} // namespace
