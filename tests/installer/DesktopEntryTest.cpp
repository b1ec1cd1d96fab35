// Desktop entry texts: every folder name survives the string escapes and the
// Exec quoting of the Desktop Entry rules.

#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

namespace {

using platform::DesktopEntry;
using platform::DesktopEntryText;
using platform::DesktopStringValue;
using platform::ExecArgument;

TEST(DesktopEntryTest, ExecArgumentsAreQuotedAndEscapedTwice)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"/opt/Quenda/quenda cd player", R"("/opt/Quenda/quenda cd player")"},
        // '"', '`' and '$' get one backslash, which the string escape doubles.
        {R"(/a "b"/p)", R"("/a \\"b\\"/p")"},
        {"/a `b`/p", R"("/a \\`b\\`/p")"},
        {"/a $HOME/p", R"("/a \\$HOME/p")"},
        // A backslash: escaped for the quoting, then both for the string: four.
        {R"(/a\b/p)", R"("/a\\\\b/p")"},
        // A percent sign is doubled, so no field code can come from a folder name.
        {"/100% %u/p", R"("/100%% %%u/p")"},
        {"/tab\there", R"("/tab\there")"},
        {"/semi;colon'quote", R"("/semi;colon'quote")"},
    };
    for (const auto& [argument, text] : cases)
        EXPECT_EQ(ExecArgument(argument), text) << argument.toStdString();
}

TEST(DesktopEntryTest, StringValuesEscapeBackslashesAndLineBreaks)
{
    EXPECT_EQ(DesktopStringValue(QStringLiteral("/a\\b/\nc\rd\te %$\"")), QStringLiteral("/a\\\\b/\\nc\\rd\\te %$\""));
}

TEST(DesktopEntryTest, EntryHoldsOnlyTheKeysGiven)
{
    DesktopEntry launcher;
    launcher.name = QStringLiteral("Quenda CD Player");
    launcher.command = {QStringLiteral("/a\\b/quenda cd player")};
    launcher.workingFolder = QStringLiteral("/a\\b/");
    EXPECT_EQ(DesktopEntryText(launcher),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Quenda CD Player\n"
                       "Exec=\"/a\\\\\\\\b/quenda cd player\"\nPath=/a\\\\b/\nTerminal=false\n"));

    DesktopEntry handler;
    handler.name = QStringLiteral("Quenda CD Player");
    handler.command = {QStringLiteral("/q/p")};
    handler.fieldCode = QStringLiteral("%u");
    handler.categories = {QStringLiteral("AudioVideo"), QStringLiteral("Audio")};
    handler.mimeTypes = {QStringLiteral("x-content/audio-cdda")};
    EXPECT_EQ(DesktopEntryText(handler),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Quenda CD Player\n"
                       "Exec=\"/q/p\" %u\nTerminal=false\nCategories=AudioVideo;Audio;\n"
                       "MimeType=x-content/audio-cdda;\n"));
}

TEST(DesktopEntryTest, ProgramWithAPercentSignIsStartedThroughEnv)
{
    DesktopEntry handler;
    handler.name = QStringLiteral("Q");
    handler.command = {QStringLiteral("/100% sure/p")};
    handler.fieldCode = QStringLiteral("%u");
    EXPECT_TRUE(DesktopEntryText(handler).contains(QStringLiteral("\nExec=env \"/100%% sure/p\" %u\n")))
        << DesktopEntryText(handler).toStdString();
}

} // namespace
