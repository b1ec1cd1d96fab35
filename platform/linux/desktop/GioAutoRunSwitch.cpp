// Before any Qt header, whose "signals" keyword would break GIO's declarations.
#include <gio/gio.h>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include "platform/linux/desktop/GioAutoRunSwitch.h"
#include "platform/TerminationSignals.h"
#include "platform/linux/files/SafeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.media-handling";
constexpr const char* kKey = "autorun-never";

bool SchemaExists()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, kSchema, TRUE);
    if (!schema)
        return false;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    g_settings_schema_unref(schema);
    return hasKey;
}

// dconf, the desktop's store, takes writes through the session bus: without one GLib
// warns at every write and nothing changes.
bool CanWrite()
{
    GSettingsBackend* backend = g_settings_backend_get_default();
    const bool throughBus = std::strcmp(G_OBJECT_TYPE_NAME(backend), "DConfSettingsBackend") == 0;
    g_object_unref(backend);
    if (!throughBus)
        return true;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "Quenda CD Player: no session bus (%s); the desktop's autorun setting is left unchanged\n",
            error ? error->message : "none");
        g_clear_error(&error);
        return false;
    }
    g_object_unref(bus);
    return true;
}

bool ReadNever()
{
    GSettings* settings = g_settings_new(kSchema);
    const bool never = g_settings_get_boolean(settings, kKey);
    g_object_unref(settings);
    return never;
}

void WriteNever(bool never)
{
    GSettings* settings = g_settings_new(kSchema);
    if (!g_settings_set_boolean(settings, kKey, never))
        qWarning("Quenda CD Player: cannot change the desktop's autorun setting");
    g_settings_sync();
    g_object_unref(settings);
}

} // namespace

std::unique_ptr<GioAutoRunSwitch> GioAutoRunSwitch::Create(QString savedValueFile)
{
    if (!SchemaExists())
        return nullptr;
    return std::unique_ptr<GioAutoRunSwitch>(new GioAutoRunSwitch(std::move(savedValueFile)));
}

void GioAutoRunSwitch::EnableForRun()
{
    if (!CanWrite())
        return;
    // Only the running player writes the saved value: a temporary of it is one that a killed
    // run left behind.
    os::RemoveStaleTemporaries(QFile::encodeName(savedValueFile_).toStdString());
    QFile left(savedValueFile_);
    if (left.open(QIODevice::ReadOnly)) {
        original_ = left.readAll().trimmed() == "1";
    } else {
        original_ = ReadNever();
        QDir().mkpath(QFileInfo(savedValueFile_).path());
        const std::string_view value = original_ ? "1\n" : "0\n";
        if (os::ReplaceFile(QFile::encodeName(savedValueFile_).toStdString(), value) != 0) {
            // Without the saved value a crash could not be mended: leave the setting alone.
            qWarning("Quenda CD Player: cannot save the desktop's autorun setting; leaving it unchanged");
            return;
        }
    }
    saved_ = true;
    // A signal while the player is still starting ends it before the deck could put the value back.
    WithoutEarlyExit([this] {
        WriteNever(false);
        earlyRestore_ = AddEarlyCleanUp([original = original_, file = savedValueFile_] {
            WriteNever(original);
            QFile::remove(file);
        });
    });
}

void GioAutoRunSwitch::Restore()
{
    if (!saved_)
        return;
    WithoutEarlyExit([this] {
        RemoveEarlyCleanUp(earlyRestore_);
        WriteNever(original_);
        QFile::remove(savedValueFile_);
    });
    saved_ = false;
}

} // namespace platform
