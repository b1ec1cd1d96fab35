#pragma once
// The player's registry key, Software\Quenda\CD Player, kept as the one section
// "[CD Player]" of SettingsFileName(), one "name=value" line per value. Values go
// through the private-profile rules (PrivateProfile.h): names compare without
// ASCII case, a read gives at most 1023 characters with surrounding blanks and
// quotes dropped, and a write replaces the file safely or throws
// EIniFileException "Unable to write to <file>". An unreadable settings file
// (no regular file, such as a FIFO, or one over 64 MB) is never read nor
// replaced: the key does not open, so every value takes its default.
//
// Threads: UI thread; the file itself is shared safely with other processes.

#include "platform/PrivateProfile.h"

#include <string>

#include <QString>

// The player's key, and the values its installer writes for it: one spelling for both.
inline const QString kPlayerSettingsKey = QStringLiteral("Software\\Quenda\\CD Player");
inline const QString kDefaultDriveValue = QStringLiteral("Default Drive");
inline const QString kCdVolumeValue = QStringLiteral("CD Volume");
inline const QString kMasterVolumeValue = QStringLiteral("Master Volume");

class TRegistry {
public:
    // The store of the current user (SettingsFileName()).
    TRegistry();
    // A store kept in another file.
    explicit TRegistry(QString fileName);

    // Opens Software\Quenda\CD Player (a leading "\" and ASCII case do not
    // matter; any other key cannot be opened). A missing key is created when
    // canCreate is set; false when the key is missing and not created, or its
    // creation failed.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();
    // Whether Software\Quenda\CD Player exists (any other key never does).
    bool KeyExists(const QString& key) const;
    // Deletes Software\Quenda\CD Player with all its values, closing it if
    // open; true when it is gone. A missing key is gone already; the file is
    // then left alone.
    bool DeleteKey(const QString& key);

    // With no key open, values are missing and a write throws EIniFileException.
    bool ValueExists(const QString& name) const;
    // "" when the value is missing.
    QString ReadString(const QString& name) const;
    void WriteString(const QString& name, const QString& value);

    QString FileName() const;

private:
    TIniFile FFile;
    bool FKeyOpen = false;
    // Why the key could not be created, for the writes that then fail.
    std::string openFailure_;
};
