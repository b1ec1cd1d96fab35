/*
 * Keeps the player's settings in one section of a profile file, behind an interface of keys and
 * values. OpenKey accepts a single key and sets FKeyOpen, which the value methods depend on:
 * without it reads come back empty and WriteString throws. KeyExists and DeleteKey look at the
 * file whether or not the key is open.
 */
#include "platform/SettingsStore.h"

#include "platform/Paths.h"

#include <utility>

namespace {

const QString kPlayerKey = QStringLiteral("Software\\Quenda\\CD Player");
const QString kSection = QStringLiteral("CD Player");

bool IsPlayerKey(const QString& key)
{
    // Case is ignored and one leading backslash is dropped; a second one makes the key a different
    // one.
    const QString path = key.startsWith(u'\\') ? key.mid(1) : key;
    return path.compare(kPlayerKey, Qt::CaseInsensitive) == 0;
}

} // namespace

TRegistry::TRegistry() : TRegistry(SettingsFileName()) {}

TRegistry::TRegistry(QString fileName) : FFile(std::move(fileName)) {}

bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    CloseKey();
    if (!IsPlayerKey(key))
        return false;
    if (!FFile.SectionExists(kSection)) {
        if (!canCreate)
            return false;
        try {
            FFile.CreateSection(kSection);
        } catch (const EIniFileException& e) {
            // Kept for WriteString, which gives this reason if the caller goes on to write without
            // an open key.
            openFailure_ = e.Reason();
            return false;
        }
    }
    FKeyOpen = true;
    return true;
}

void TRegistry::CloseKey()
{
    FKeyOpen = false;
}

bool TRegistry::KeyExists(const QString& key) const
{
    return IsPlayerKey(key) && FFile.SectionExists(kSection);
}

bool TRegistry::DeleteKey(const QString& key)
{
    if (!IsPlayerKey(key))
        return false;
    CloseKey();
    // Erasing what is not there counts as success and writes nothing.
    if (!FFile.SectionExists(kSection))
        return true;
    try {
        FFile.EraseSection(kSection);
    } catch (const EIniFileException&) {
        return false;
    }
    return true;
}

bool TRegistry::ValueExists(const QString& name) const
{
    return FKeyOpen && FFile.ValueExists(kSection, name);
}

QString TRegistry::ReadString(const QString& name) const
{
    return FKeyOpen ? FFile.ReadString(kSection, name, QString()) : QString();
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    if (!FKeyOpen)
        throw EIniFileException(("Unable to write to " + FFile.FileName()).toStdString(), openFailure_);
    FFile.WriteString(kSection, name, value);
}

QString TRegistry::FileName() const
{
    return FFile.FileName();
}
