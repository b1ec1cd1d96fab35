#pragma once
// A test's simulated drives: a state folder of the test's own, named in DRIVESIM_DIR for
// the test's life, and the actions a person takes on a drive (eject, insert, pull, ...).
// The drives answer only in a process the simulator library is preloaded into (ctest
// starts the drive tests so); Loaded() tells.

#include "DriveState.h"

#include <QString>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <stdlib.h>

#include <functional>
#include <string>

namespace quenda_test {

class SimulatedDrives {
public:
    SimulatedDrives()
    {
        const char* old = getenv("DRIVESIM_DIR");
        had_ = old != nullptr;
        old_ = old ? old : "";
        setenv("DRIVESIM_DIR", Folder().c_str(), 1);
    }
    ~SimulatedDrives()
    {
        if (had_)
            setenv("DRIVESIM_DIR", old_.c_str(), 1);
        else
            unsetenv("DRIVESIM_DIR");
    }
    SimulatedDrives(const SimulatedDrives&) = delete;
    SimulatedDrives& operator=(const SimulatedDrives&) = delete;

    static bool Loaded() { return dlsym(RTLD_DEFAULT, "drivesim_loaded") != nullptr; }
    static const char* NotLoaded() { return "the drive simulator (libquenda-drivesim.so) is not preloaded"; }

    std::string Folder() const { return dir_.path().toStdString(); }

    // Adds the drive NAME (node /dev/NAME) holding image (empty: no disc); the node.
    QString Add(const std::string& name, const QString& image,
        const std::function<void(drivesim::DriveConfig&)>& knobs = {})
    {
        drivesim::DriveConfig config;
        config.node = "/dev/" + name;
        config.image = image.toStdString();
        config.loadedAtMs = drivesim::NowMs();
        config.product = "SimDrive " + name;
        if (knobs)
            knobs(config);
        const std::string path = Folder() + "/" + name + ".drive";
        if (FILE* file = fopen((path + ".tmp").c_str(), "w")) {
            const std::string text = drivesim::FormatConfig(config);
            fwrite(text.data(), 1, text.size(), file);
            fclose(file);
            rename((path + ".tmp").c_str(), path.c_str());
        }
        return QString::fromStdString(config.node);
    }
    bool Change(const std::string& name, const std::function<void(drivesim::DriveConfig&)>& change)
    {
        drivesim::DriveFile file(Folder(), name);
        return file.Update(change);
    }
    drivesim::DriveConfig State(const std::string& name)
    {
        drivesim::DriveFile file(Folder(), name);
        drivesim::DriveConfig config;
        file.Load(&config);
        return config;
    }
    // What a person does at the drive.
    void Eject(const std::string& name = "sr0") { Tray(name, true); }
    void CloseTray(const std::string& name = "sr0") { Tray(name, false); }
    void Insert(const QString& image, const std::string& name = "sr0")
    {
        Change(name, [&image](drivesim::DriveConfig& c) {
            c.image = image.toStdString();
            c.trayOpen = false;
            c.loadedAtMs = drivesim::NowMs();
            ++c.changes;
        });
    }
    void Pull(const std::string& name = "sr0")
    {
        Change(name, [](drivesim::DriveConfig& c) { c.present = false; });
    }

private:
    void Tray(const std::string& name, bool open)
    {
        Change(name, [open](drivesim::DriveConfig& c) {
            if (c.trayOpen == open)
                return;
            c.trayOpen = open;
            ++c.changes;
            if (!open)
                c.loadedAtMs = drivesim::NowMs();
        });
    }

    QTemporaryDir dir_;
    bool had_ = false;
    std::string old_;
};

} // namespace quenda_test
