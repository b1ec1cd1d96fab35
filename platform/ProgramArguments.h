#pragma once
// The program's arguments as text.
//
// An argument is read as UTF-8, which cannot carry the name of a file made on a
// system of another encoding (Latin-1 bytes, say). Such an argument that names an
// existing file by its bytes is given as a name text can carry: the file's name
// in a private folder of links to every entry of the file's folder, each named by
// its bytes read as UTF-8 where they are valid and as Latin-1 where not (as cue
// sheets name their files), so the data files a cue sheet names are found beside
// it. Any other argument is given as Qt decodes it. The folders of links are
// removed with the object.
//
// Threads: any; one object per process, made in main.

#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;

namespace platform {

class ProgramArguments {
public:
    // argv[1] to argv[argc - 1]; argv[0], the program, is left out.
    ProgramArguments(int argc, char** argv);
    ~ProgramArguments();
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    const QStringList& Arguments() const { return arguments_; }

private:
    QString Carried(const QByteArray& path);

    QStringList arguments_;
    std::unique_ptr<QTemporaryDir> links_;
    int folders_ = 0;
};

} // namespace platform
