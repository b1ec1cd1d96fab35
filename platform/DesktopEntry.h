#pragma once
// The text of a desktop entry file (freedesktop Desktop Entry rules, version
// 1.5), written so that any folder name survives: string values escape
// backslashes and line breaks, and each Exec argument is quoted with its
// reserved characters escaped, so the launching desktop passes it on unchanged.

#include <QString>
#include <QStringList>

namespace platform {

struct DesktopEntry {
    QString name;
    QString comment;
    QStringList command; // the program and its fixed arguments, as they are
    QString fieldCode; // what the desktop passes after them ("%u"), or empty
    QString workingFolder; // the Path key, or empty for none
    QString icon; // or empty
    QStringList categories;
    QStringList mimeTypes;
};

// A value of type string: "\" as "\\", line feed, carriage return and tab as
// "\n", "\r" and "\t".
QString DesktopStringValue(const QString& value);

// One argument of the Exec key as it stands in the file: within double quotes,
// with '"', '`', '$' and '\' escaped by a backslash, '%' doubled, and then the
// string value escapes applied.
QString ExecArgument(const QString& argument);

// The whole file: the group "[Desktop Entry]" of an application. A program
// whose path holds "%" is started through env(1), since GLib-based desktops
// would not find it and refuse the entry.
QString DesktopEntryText(const DesktopEntry& entry);

} // namespace platform
