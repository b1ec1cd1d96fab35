#pragma once
// What a test needs from the machine: a tool on PATH, a server, a display. On a developer's
// machine a test whose needs are missing skips and says what is missing; under CI (CI=true),
// where scripts/install-deps.sh has installed everything, the same gap fails the test, so a
// run cannot turn green by skipping.

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <initializer_list>

namespace quenda_test {

inline bool InCi()
{
    return qgetenv("CI") == "true";
}

// The first of the tools that is not on PATH, or an empty string when all are there.
inline QString MissingTool(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    }
    return {};
}

} // namespace quenda_test

// Ends the test (or its SetUp) unless `present`: a skip that names `what` is missing, or under
// CI a failure that does. Use it only for what the machine lacks, never for a fault of the code.
#define QUENDA_NEEDS(present, what)                                                                                    \
    if (present) {                                                                                                     \
    } else if (quenda_test::InCi())                                                                                    \
        GTEST_FAIL() << "CI=true and this test cannot run: " << what;                                                  \
    else                                                                                                               \
        GTEST_SKIP() << what

// Ends the test unless every named tool is on PATH.
#define QUENDA_NEEDS_TOOLS(...)                                                                                        \
    if (const QString missing_ = quenda_test::MissingTool({__VA_ARGS__}); missing_.isEmpty()) {                        \
    } else if (quenda_test::InCi())                                                                                    \
        GTEST_FAIL() << "CI=true and this test cannot run: " << qPrintable(missing_)                                   \
                     << " is not installed (scripts/install-deps.sh installs it)";                                     \
    else                                                                                                               \
        GTEST_SKIP() << qPrintable(missing_) << " is not installed (scripts/install-deps.sh installs it)"
