// Arguments as the deck takes them: a file named in another encoding than UTF-8
// is still reached, and so are the files beside it.
#include "platform/ProgramArguments.h"
#include "platform/linux/discs/LinuxDriveTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool WriteBytes(const QByteArray& path, const QByteArray& bytes)
{
    // The POSIX call takes the name as raw bytes, so a lone 0xE9 lands on disk unchanged instead
    // of going through Qt's name encoding.
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const bool written = fd >= 0 && write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    // After a failed open, close(-1) fails too, so the result is false without a separate test of
    // fd.
    return close(fd) == 0 && written;
}

QByteArray ReadText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty. The texts written here are not empty, so a
    // match also proves that the file was reached.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ProgramArguments, AFileNamedInLatin1IsReachedWithTheFilesBesideIt)
{
    QTemporaryDir root;
    // 0xE9 is é in Latin-1, but without continuation bytes after it, it is not valid UTF-8. Folder
    // and file names both carry it.
    const QByteArray folder = QFile::encodeName(root.path()) + "/caf\xe9";
    ASSERT_EQ(mkdir(folder.constData(), 0755), 0);
    ASSERT_TRUE(WriteBytes(folder + "/d\xe9.cue", "the sheet"));
    ASSERT_TRUE(WriteBytes(folder + "/d\xe9.bin", "the data"));
    ASSERT_TRUE(WriteBytes(folder + "/plain.bin", "plain"));
    const QByteArray sheet = folder + "/d\xe9.cue";
    const QByteArray missing = folder + "/gone\xe9.cue";
    const QByteArray utf8 = "Caf\xc3\xa9.cue";
    // argv only borrows these pointers, so the three byte arrays have to outlive it.
    char* argv[] = {const_cast<char*>("player"), const_cast<char*>(sheet.constData()),
        const_cast<char*>(missing.constData()), const_cast<char*>(utf8.constData())};

    // Declared outside the block so that the path can be tried again once the arguments object is
    // gone.
    QString carried;
    {
        const platform::ProgramArguments arguments(4, argv);
        // Four entries go in and three come out: the program name is left out.
        ASSERT_EQ(arguments.Arguments().size(), 3);
        carried = arguments.Arguments()[0];
        EXPECT_EQ(QFileInfo(carried).fileName(), QStringLiteral("d\u00e9.cue")) << "read as Latin-1";
        EXPECT_EQ(ReadText(carried), "the sheet");
        const QDir beside = QFileInfo(carried).dir();
        EXPECT_EQ(ReadText(beside.filePath(QStringLiteral("d\u00e9.bin"))), "the data");
        EXPECT_EQ(ReadText(beside.filePath(QStringLiteral("plain.bin"))), "plain");
        EXPECT_EQ(arguments.Arguments()[1], QString::fromLocal8Bit(missing)) << "no file: as Qt reads it";
        EXPECT_EQ(arguments.Arguments()[2], QStringLiteral("Caf\u00e9.cue"));

        platform::LinuxDriveTable table(QStringList{});
        const QChar letter = table.Resolve(carried);
        ASSERT_FALSE(letter.isNull());
        EXPECT_EQ(ReadText(table.Find(letter)->source), "the sheet") << "the drive keeps a name that reaches the file";
    }
    EXPECT_FALSE(QFileInfo::exists(carried)) << "the links go with the object";
    // Checked by its raw bytes, the name the file was written under, and not through the carried
    // path.
    struct stat info {};
    EXPECT_EQ(stat((folder + "/d\xe9.bin").constData(), &info), 0) << "the files themselves stay";
}

} // namespace
