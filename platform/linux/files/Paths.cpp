/*
 * Works out where the settings and the catalogue lie below the user's configuration directory.
 * Paths are computed anew on each call, and nothing is created here.
 */
#include "platform/Paths.h"

#include <QDir>
#include <QStringList>

namespace {

const QString kCatalogueName = QStringLiteral("CDPlayer.ini");

QString ConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

QString ConfigDirectory()
{
    return ConfigHome() + QStringLiteral("/Quenda");
}

QString SettingsFileName()
{
    return ConfigDirectory() + QStringLiteral("/CD Player.ini");
}

QString CatalogueFileName()
{
    const QDir dir(ConfigDirectory());
    if (dir.exists(kCatalogueName))
        return dir.filePath(kCatalogueName);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // Directory order is arbitrary; sorting makes the same file win each time when several
    // spellings exist, capitals first.
    names.sort(Qt::CaseSensitive);
    for (const QString& name : names) {
        if (name.compare(kCatalogueName, Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    }
    return dir.filePath(kCatalogueName);
}
