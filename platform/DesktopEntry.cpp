#include "platform/DesktopEntry.h"

namespace platform {

namespace {

// A list value: each item ends in ";".
QString ListValue(const QStringList& items)
{
    QString value;
    for (const QString& item : items)
        value += DesktopStringValue(item) + u';';
    return value;
}

void AddKey(QString& text, const char* key, const QString& value)
{
    if (!value.isEmpty())
        text += QLatin1String(key) + u'=' + value + u'\n';
}

} // namespace

QString DesktopStringValue(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            escaped += QStringLiteral("\\\\");
            break;
        case u'\n':
            escaped += QStringLiteral("\\n");
            break;
        case u'\r':
            escaped += QStringLiteral("\\r");
            break;
        case u'\t':
            escaped += QStringLiteral("\\t");
            break;
        default:
            escaped += c;
            break;
        }
    }
    return escaped;
}

QString ExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return DesktopStringValue(quoted);
}

QString DesktopEntryText(const DesktopEntry& entry)
{
    QStringList exec;
    // GLib looks for the Exec program before it turns "%%" back into "%", and
    // refuses an entry whose program it cannot find: such a program is started
    // through env, which GLib finds and which gets the path as it is.
    if (!entry.command.isEmpty() && entry.command.front().contains(u'%'))
        exec << QStringLiteral("env");
    for (const QString& argument : entry.command)
        exec << ExecArgument(argument);
    if (!entry.fieldCode.isEmpty())
        exec << entry.fieldCode;

    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    AddKey(text, "Name", DesktopStringValue(entry.name));
    AddKey(text, "Comment", DesktopStringValue(entry.comment));
    AddKey(text, "Exec", exec.join(u' '));
    AddKey(text, "Path", DesktopStringValue(entry.workingFolder));
    AddKey(text, "Icon", DesktopStringValue(entry.icon));
    text += QStringLiteral("Terminal=false\n");
    AddKey(text, "Categories", ListValue(entry.categories));
    AddKey(text, "MimeType", ListValue(entry.mimeTypes));
    return text;
}

} // namespace platform
