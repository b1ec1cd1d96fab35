// CD-Text of disc images through the real platform: a cue sheet's TITLE and
// PERFORMER from our own reader, a cdrdao TOC's CD_TEXT through libcdio.

#include "platform/linux/LinuxPlatform.h"

#include "LinuxCdTest.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using namespace platform;

// Makes the asynchronous read synchronous by running the event loop until the answer comes. The
// callback writes to locals, which is why the context is local too: after a timeout it dies on
// return, and a late answer is dropped. A timeout also returns nothing, but fails the expectation.
std::optional<CdText> ReadThroughPlatform(LinuxPlatform& system, QChar letter)
{
    QObject context;
    bool done = false;
    std::optional<CdText> text;
    system.ReadCdText(letter, &context, [&](std::optional<CdText> t) {
        text = std::move(t);
        done = true;
    });
    EXPECT_FALSE(done) << "the answer comes later, on the UI thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
    return text;
}

TEST(LinuxCdText, CueSheetAndTocImagesGiveTheirNames)
{
    quenda_test::DiscFolder discs;
    // With no track options the disc has the five named tracks checked below; --toc adds Demo.toc
    // beside the sheet.
    const QString cue = discs.Make(QStringLiteral("Demo"), {QStringLiteral("--toc")});
    ASSERT_FALSE(cue.isEmpty()) << discs.Error().toStdString();
    LinuxPlatform system(QStringList{});
    for (const QString& image : {cue, discs.Path(QStringLiteral("Demo.toc"))}) {
        SCOPED_TRACE(image.toStdString());
        const std::optional<CdText> text = ReadThroughPlatform(system, system.Drives().Resolve(image));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->artist, QStringLiteral("The Quenda Ensemble"));
        EXPECT_EQ(text->title, QStringLiteral("Quenda Demo"));
        // The tracks are keyed by track number from 1, so at(5) is the last of five.
        ASSERT_EQ(text->tracks.size(), 5u);
        EXPECT_EQ(text->tracks.at(1), QStringLiteral("Twinkle, Twinkle, Little Star"));
        EXPECT_EQ(text->tracks.at(5), QStringLiteral("Yankee Doodle"));
    }
}

TEST(LinuxCdText, UnnamedEjectedAndMissingDiscsGiveNone)
{
    quenda_test::DiscFolder discs;
    const QString cue = discs.Make(QStringLiteral("plain"),
        {QStringLiteral("--tracks"), QStringLiteral("2"), QStringLiteral("--seconds"), QStringLiteral("4")});
    ASSERT_FALSE(cue.isEmpty());
    QFile sheet(cue);
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    QByteArray text = sheet.readAll();
    sheet.close();
    // A sheet without any TITLE or PERFORMER line names nothing.
    QList<QByteArray> lines = text.split('\n');
    // Matches anywhere in a line, so the names of the disc and those of its tracks both go.
    lines.removeIf([](const QByteArray& line) { return line.contains("TITLE") || line.contains("PERFORMER"); });
    text = lines.join('\n');
    // Truncate matters because the new text is shorter, and the tail of the old sheet would
    // otherwise remain.
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sheet.write(text);
    sheet.close();

    // Made only after the sheet is rewritten, so it cannot have seen the names.
    LinuxPlatform system(QStringList{});
    const QChar letter = system.Drives().Resolve(cue);
    EXPECT_FALSE(ReadThroughPlatform(system, letter));
    // The letter and the image stay the same; only the ejected state differs from the read before.
    system.Drives().SetEjected(letter, true);
    EXPECT_FALSE(ReadThroughPlatform(system, letter)) << "an ejected image has no disc";
    EXPECT_FALSE(ReadThroughPlatform(system, QLatin1Char('X')));
}

TEST(LinuxCdText, AnswerForAGoneContextIsDropped)
{
    quenda_test::DiscFolder discs;
    const QString cue = discs.Make(QStringLiteral("Demo"), {});
    ASSERT_FALSE(cue.isEmpty());
    LinuxPlatform system(QStringList{});
    // Declared outside the block, as the callback refers to it and must have a live target if it
    // is wrongly called.
    bool called = false;
    {
        // The context dies at the end of this block, before the event loop has run, so the answer
        // cannot have been delivered yet.
        QObject context;
        system.ReadCdText(system.Drives().Resolve(cue), &context, [&](std::optional<CdText>) { called = true; });
    }
    // A second read of the same disc with a living context shows that answers do arrive, and gives
    // the first one time to turn up.
    QObject witness;
    bool witnessed = false;
    system.ReadCdText(system.Drives().Resolve(cue), &witness, [&](std::optional<CdText>) { witnessed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return witnessed; }, 15000));
    // Delivers whatever is still queued before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
