#pragma once
// A disc image written by quenda-makedisc into a folder of its own and attached as a drive of
// the Linux platform, for the benchmarks of the real CD audio device. QUENDA_MAKEDISC_BUILT
// names the tool (a compile definition of each such benchmark).

#include "platform/linux/discs/LinuxCdAudioDevice.h"
#include "platform/linux/LinuxPlatform.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class GeneratedDisc {
public:
    // name: the image's base name; options: quenda-makedisc's, without the output file.
    GeneratedDisc(const QString& name, const QStringList& options) : cue_(dir_.filePath(name + QStringLiteral(".cue")))
    {
        QProcess tool;
        tool.start(QStringLiteral(QUENDA_MAKEDISC_BUILT), options + QStringList{cue_});
        ok_ = tool.waitForFinished(60000) && tool.exitCode() == 0;
        letter_ = system_.Drives().Resolve(cue_);
    }
    bool Ok() const { return ok_; }
    // A file in the image's folder.
    QString Path(const QString& file) const { return dir_.filePath(file); }
    platform::Drive TheDrive() { return *system_.Drives().Find(letter_); }
    std::unique_ptr<platform::LinuxCdAudioDevice> NewDevice()
    {
        return std::unique_ptr<platform::LinuxCdAudioDevice>(
            static_cast<platform::LinuxCdAudioDevice*>(system_.CreateCdAudioDevice().release()));
    }
    // A device with the image open; null when it would not open.
    std::unique_ptr<platform::LinuxCdAudioDevice> OpenDevice()
    {
        auto device = NewDevice();
        if (device->Open(TheDrive()) != platform::CdError::None)
            return nullptr;
        return device;
    }

private:
    QTemporaryDir dir_;
    QString cue_;
    platform::LinuxPlatform system_{QStringList{}};
    QChar letter_;
    bool ok_ = false;
};
